// Writes a small worksheet through the worksheet API for the interoperability test:
// `sheet_writer FILE` makes a new sheet of fixed report lines; `sheet_writer FILE
// append` continues an existing one the way the report files do (separator label
// two rows below the next row, then more lines).
#include <cstdio>
#include <cstring>
#include <string>

#include "base/run_end.h"
#include "report/worksheet.h"

namespace {

veskor::ReportLine Line(const std::string& text) {
  veskor::ReportLine line;
  line.Text = text;
  return line;
}

void WriteLines(veskor::Worksheet& sheet, const char* tag) {
  veskor::ReportLine single = Line(std::string("Report period from 01/01/93 to 31/01/93 ") + tag);
  single.SingleLabel = true;
  veskor::ReportLine rule = Line("-----");
  rule.Repeat = true;
  rule.RepeatCount = 3;
  rule.RepeatChar = '=';
  AddLineCells(sheet, Line("Host       Connect SMF #Out"));
  AddLineCells(sheet, Line("   HUBA | 12 | -40000 | 3.5 | 12:30 | N/A | 1E5"));
  AddLineCells(sheet, Line(""));
  AddLineCells(sheet, rule);
  AddLineCells(sheet, single);
}

int Run(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: sheet_writer FILE [append]\n");
    return 2;
  }
  veskor::Worksheet sheet;
  const std::string name = argv[1];
  if (argc > 2 && std::strcmp(argv[2], "append") == 0) {
    veskor::WorksheetOpenRead(sheet, name);
    int next = veskor::NextWorksheetRow(sheet);
    veskor::WorksheetCloseRead(sheet);
    veskor::WorksheetReopen(sheet, name);
    sheet.CellBuffer = veskor::Cell{};
    sheet.CellBuffer.Kind = veskor::CellKind::kLabel;
    sheet.CellBuffer.Format = veskor::kCellFormat;
    sheet.CellBuffer.Row = static_cast<uint16_t>(next - 2);
    sheet.CellBuffer.Label = "\" ";
    veskor::WriteCell(sheet);
    sheet.WorksheetRow = static_cast<int16_t>(next);
    WriteLines(sheet, "second");
  } else {
    veskor::WorksheetCreate(sheet, name);
    WriteLines(sheet, "first");
  }
  veskor::WorksheetClose(sheet);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const veskor::RunEnd& end) {
    for (const std::string& line : end.lines) std::fprintf(stderr, "%s\n", line.c_str());
    return end.exit_code;
  }
}
