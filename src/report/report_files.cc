// The report files of a run.
#include "report/report_files.h"

#include <cerrno>

#include "base/run_end.h"
#include "platform/work_area.h"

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
  bool ok = (append_mode && platform::TakeKeptFile(name)) ? writer.Append(name) : writer.Create(name);
  if (!ok) IoFailure(errno, name);
}

}  // namespace

void OpenReportFiles(ReportFiles& files, Worksheet& sheet, const std::string& hub_host_name, bool append_mode) {
  const std::string stem = FileStem(hub_host_name);
  files.TextName = stem + ".TXT";
  files.ErrorName = stem + ".ERR";
  files.SheetName = stem + ".WK1";
  for (const std::string* name : {&files.TextName, &files.ErrorName, &files.SheetName})
    platform::RefuseUnlessRegular(*name);

  OpenTextOutput(files.TextReport, files.TextName, append_mode);
  OpenTextOutput(files.ErrorLog, files.ErrorName, append_mode);

  if (append_mode && platform::TakeKeptFile(files.SheetName)) {
    WorksheetOpenRead(sheet, files.SheetName);
    int next_row = NextWorksheetRow(sheet);
    WorksheetCloseRead(sheet);
    WorksheetReopen(sheet, files.SheetName);
    // A right-aligned blank label right after the old rows separates the runs (not
    // in a sheet that is full).
    if (next_row - 2 <= kLastWorksheetRow) {
      sheet.CellBuffer = Cell{};
      sheet.CellBuffer.Kind = CellKind::kLabel;
      sheet.CellBuffer.Format = kCellFormat;
      sheet.CellBuffer.Column = 0;
      sheet.CellBuffer.Row = static_cast<uint16_t>(next_row - 2);
      sheet.CellBuffer.Label = "\" ";
      WriteCell(sheet);
    }
    sheet.WorksheetRow = next_row;
  } else {
    WorksheetCreate(sheet, files.SheetName);
    sheet.WorksheetRow = 0;
  }
  files.OutputsOpen = true;
}

void CloseReportFiles(ReportFiles& files, Worksheet& sheet) {
  if (!files.OutputsOpen) return;
  if (!files.TextReport.Close()) IoFailure(errno, files.TextName);
  if (!files.ErrorLog.Close()) IoFailure(errno, files.ErrorName);
  WorksheetClose(sheet);
  files.OutputsOpen = false;
}

std::string ErrorRule() { return std::string(58, '\xC4'); }

}  // namespace veskor
