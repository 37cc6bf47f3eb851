// The Lotus worksheet ([Hub].WK1): writes BOF, INTEGER, NUMBER, LABEL and EOF records,
// turns a report line into the cells of one row, and reads an existing worksheet far
// enough to continue it. One record buffer (`CellBuffer`) serves reading and writing;
// the file is a plain byte file on a POSIX descriptor, read through one buffer and
// written through another (flushed when full, at close and when the sheet is dropped).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "report/report_line.h"

namespace veskor {

enum class CellKind : uint8_t {
  kNone,
  kBof,
  kEof,
  kBlank,
  kInteger,
  kNumber,
  kLabel,
  kFormula,
  kNrange,
  kColw1,
  kOther
};

// Record opcodes of the worksheet format.
enum WorksheetOpcode : uint16_t {
  kOpBof = 0,
  kOpEof = 1,
  kOpColw1 = 8,
  kOpNrange = 11,
  kOpBlank = 12,
  kOpInteger = 13,
  kOpNumber = 14,
  kOpLabel = 15,
  kOpFormula = 16
};

constexpr uint8_t kCellFormat = 0xFF;  // default display format, protected
constexpr uint16_t kWorksheetVersion = 0x0404;
constexpr std::size_t kMaxLabel = 255;  // label text, prefix included
// The last row a worksheet holds: its row numbers are signed 16-bit, and readers of
// the format take no row above it.
constexpr int kLastWorksheetRow = 32767;

// One worksheet record as read or about to be written.
struct Cell {
  uint16_t Opcode = 0;
  uint16_t Length = 0;
  uint8_t Format = 0;
  uint16_t Column = 0;
  uint16_t Row = 0;
  CellKind Kind = CellKind::kNone;
  uint16_t Version = 0;        // BOF
  int16_t Integer = 0;         // INTEGER
  double Number = 0;           // NUMBER, FORMULA
  std::string Label;           // LABEL text, prefix included
  uint16_t FormulaLength = 0;  // FORMULA
  std::string Formula;
  std::string RangeName;                    // NRANGE: the 16 name bytes
  uint16_t RangeCorners[4] = {0, 0, 0, 0};  // start column, start row, end column, end row
  uint8_t Width = 0;                        // COLW1
};

struct Worksheet {
  Worksheet() = default;
  // A worksheet still open for writing gets its EOF record (errors ignored) and is closed.
  ~Worksheet();
  Worksheet(const Worksheet&) = delete;
  Worksheet& operator=(const Worksheet&) = delete;

  Cell CellBuffer;
  int WorksheetRow = 0;  // may pass kLastWorksheetRow: the sheet is full then

  // Write side.
  int OutFd = -1;
  std::string OutName;
  uint64_t WritePos = 0;  // file offset of OutBuf[0]
  std::string OutBuf;     // records not written yet

  // Read side.
  int InFd = -1;
  std::string InName;
  bool ReadEnded = false;  // the EOF record has been read
  uint64_t ReadPos = 0;    // file offset of the next unread byte
  uint64_t EofOffset = 0;  // where the EOF record of the file read starts
  std::vector<unsigned char> ReadBuf;
  uint64_t ReadBufStart = 0;  // file offset of ReadBuf[0]
  std::size_t ReadBufLen = 0;
};

// Creates `name` (emptying an existing file) and writes the BOF record. When the file
// cannot be created: the run ends (RunEnd, exit code 0) with "Error opening file " + name.
void WorksheetCreate(Worksheet& sheet, const std::string& name);

// Opens an existing worksheet for reading and reads its first record. The open
// failing gives "Error opening file " + name, a first record other than BOF gives
// "This is not a Lotus File"; both end the run with code 0.
void WorksheetOpenRead(Worksheet& sheet, const std::string& name);

// Reads the next record into CellBuffer (cleared first); sets ReadEnded after EOF.
// A label or formula over 255 characters: the "Big problem!" message and RunEnd 0.
// A file that ends inside or before a record: IoFailure(EIO); a failed read:
// IoFailure(errno). Both name the file.
void WorksheetReadRecord(Worksheet& sheet);

// Closes the file being read (nothing when none is open).
void WorksheetCloseRead(Worksheet& sheet);

// Opens `name` for writing without emptying it; the next record overwrites its EOF
// record. For the file just read that is where its EOF record was found; otherwise
// 4 bytes before the end. An open failure: "Error opening file " + name, RunEnd 0.
void WorksheetReopen(Worksheet& sheet, const std::string& name);

// Writes CellBuffer as an INTEGER, NUMBER or LABEL record by its Kind (other kinds
// write nothing). A label longer than 255 characters is cut to 255. Records wait in
// OutBuf; a failed write of them (here, or when closing): IoFailure.
void WriteCell(Worksheet& sheet);

// Writes the waiting records and the EOF record and closes the file being written
// (nothing when none is open). A failed write or close: IoFailure.
void WorksheetClose(Worksheet& sheet);

// Writes the cells of one report line at WorksheetRow, then adds 1 to WorksheetRow.
// Past kLastWorksheetRow the sheet is full: the line adds no cells, and false is
// returned.
bool AddLineCells(Worksheet& sheet, const ReportLine& line);

// Reads the open worksheet up to its EOF record; returns the row of the last record
// whose row is not 0, plus 3 (3 when there is none).
int NextWorksheetRow(Worksheet& sheet);

}  // namespace veskor
