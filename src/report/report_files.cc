// The report files of a run and the orderly aborts that close them.
#include "report/report_files.h"

#include <cerrno>

#include "platform/files.h"
#include "report/laser_printer.h"
#include "report/worksheet.h"
#include "run/run.h"
#include "base/run_end.h"

namespace veskor {

namespace {

constexpr std::size_t kMaxFileName = 79;

// The hub host name comes from an input file: it must never name a file outside the
// current directory. Path separators, NUL and control characters become "_", an
// empty name becomes "_", and the name is cut so that the file name stays within
// 79 characters.
std::string FileStem(const std::string& hub) {
  std::string stem;
  for (char c : hub) {
    unsigned char u = static_cast<unsigned char>(c);
    stem += (c == '/' || c == '\\' || u < 0x20 || u == 0x7F) ? '_' : c;
  }
  if (stem.empty()) stem += '_';
  if (stem.size() > kMaxFileName - 4) stem.resize(kMaxFileName - 4);
  return stem;
}

void OpenTextOutput(platform::TextWriter& writer, const std::string& name, bool append_mode) {
  bool ok = (append_mode && platform::FileExists(name)) ? writer.Append(name) : writer.Create(name);
  if (!ok) IoFailure(errno, name);
}

}  // namespace

void OpenReportOutputs(Run& run) {
  ReportOutputs& out = run.out;
  const std::string stem = FileStem(run.rd.HubHostName);
  out.TextName = stem + ".TXT";
  out.ErrorName = stem + ".ERR";
  out.SheetName = stem + ".WK1";

  OpenTextOutput(out.TextReport, out.TextName, run.opt.AppendMode);
  OpenTextOutput(out.ErrorLog, out.ErrorName, run.opt.AppendMode);
  if (run.printer) run.printer->PageSubline = "MHS Host: " + run.rd.HubHostName;

  if (run.sheet) {
    Worksheet& sheet = *run.sheet;
    if (run.opt.AppendMode && platform::FileExists(out.SheetName)) {
      WorksheetOpenRead(sheet, out.SheetName);
      int next_row = NextWorksheetRow(sheet);
      WorksheetCloseRead(sheet);
      WorksheetReopen(sheet, out.SheetName);
      // A right-aligned blank label right after the old rows separates the runs.
      sheet.CellBuffer = Cell{};
      sheet.CellBuffer.Kind = CellKind::kLabel;
      sheet.CellBuffer.Format = kCellFormat;
      sheet.CellBuffer.Column = 0;
      sheet.CellBuffer.Row = static_cast<uint16_t>(next_row - 2);
      sheet.CellBuffer.Label = "\" ";
      WriteCell(sheet);
      sheet.WorksheetRow = static_cast<int16_t>(next_row);
    } else {
      WorksheetCreate(sheet, out.SheetName);
      sheet.WorksheetRow = 0;
    }
  }
  out.OutputsOpen = true;
}

void CloseReportOutputs(Run& run) {
  ReportOutputs& out = run.out;
  if (!out.OutputsOpen) return;
  if (!out.TextReport.Close()) IoFailure(errno, out.TextName);
  if (!out.ErrorLog.Close()) IoFailure(errno, out.ErrorName);
  if (run.sheet) WorksheetClose(*run.sheet);
}

void ErrorLogLine(Run& run, std::string_view line) {
  platform::TextWriter& log = run.out.ErrorLog;
  if (!log.IsOpen()) return;
  if (!log.WriteLine(line)) IoFailure(errno, log.name());
}

std::string ErrorRule() { return std::string(58, '\xC4'); }

void AbortNotFound(Run& run, const std::string& name) {
  run.con.WriteLine("ERROR: file " + name + " not found ... aborting.");
  CloseReportOutputs(run);
  EndRun(0, {});
}

void AbortInvalid(Run& run, const std::string& name) {
  run.con.WriteLine("ERROR: file " + name + " is invalid ... aborting.");
  CloseReportOutputs(run);
  EndRun(0, {});
}

}  // namespace veskor
