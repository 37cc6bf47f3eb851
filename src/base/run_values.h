// The values the phases of a run share: the options (set before the first phase and
// only read afterwards), the reader state that one phase sets and later ones read,
// and the running message totals. Plain data, owned by the run.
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
  std::string HubSuffix;
  std::string StartText = "01/01/90";
  std::string EndText = "31/12/99";
  int32_t StartDay = 0;
  int32_t EndDay = 0;
  std::string CallFileName;
  std::string LogFileName;
  std::string TransferFileName;
};

struct ReaderState {
  std::string CurrentLine;  // the record-file line being split
  std::string HubHostName;  // from the record-file header
  int32_t RecordDay = 0;    // day number of the last record or date line read
  std::string PeriodStartDate, PeriodStartTime, PeriodEndDate, PeriodEndTime;
  int32_t SessionErrors = 0;
  bool ErrorsLogged = false;
  std::string LogHostName;  // host named in the MHS log header
};

// The ten running message totals, one per MSGTOT field.
struct MsgTotals {
  int32_t ALL = 0, RECEIVED = 0, SENT = 0, INTERNAL = 0, HVIA = 0;
  int32_t BYTES_REC = 0, ATTACH = 0, UNREACH = 0, NO_RIGHTS = 0, UNDELIV = 0;
};

}  // namespace veskor
