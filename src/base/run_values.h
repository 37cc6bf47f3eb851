// The values of one run that every layer may read: the options (set once before the
// first phase and only read afterwards), what the readers hand on to the later
// phases and reports, and the running message totals. Plain data, owned by the run
// and passed by reference to what uses it.
#pragma once

#include <cstdint>
#include <string>

namespace veskor {

struct RunOptions {
  std::string SeriesName;
  bool PrinterOutput = false;
  bool NoPause = false;
  bool KeepWorkFiles = false;
  bool AppendMode = false;
  bool Quiet = false;  // QUIET: the console shows only what a person must act on
  std::string HubSuffix;
  std::string StartText = "01/01/90";
  std::string EndText = "31/12/99";
  int32_t StartDay = 0;
  int32_t EndDay = 0;
  std::string CallFileName;
  std::string LogFileName;
  std::string TransferFileName;
  // The reports to look at: HTML writes [Hub].HTM, CSV the CSV tables.
  bool HtmlOutput = false;
  bool CsvOutput = false;
};

// What one reader leaves for the later phases and the report headings.
struct ReaderState {
  std::string HubHostName;  // from the record-file header
  int32_t RecordDay = 0;    // day number of the last record or date line read
  std::string PeriodStartDate, PeriodStartTime, PeriodEndDate, PeriodEndTime;
  int64_t SessionErrors = 0;
  bool ErrorsLogged = false;
  std::string LogHostName;  // host named in the MHS log header
};

// The ten running message totals, one per MSGTOT field, in 64 bits: no total wraps.
struct MsgTotals {
  int64_t ALL = 0, RECEIVED = 0, SENT = 0, INTERNAL = 0, HVIA = 0;
  int64_t BYTES_REC = 0, ATTACH = 0, UNREACH = 0, NO_RIGHTS = 0, UNDELIV = 0;
};

}  // namespace veskor
