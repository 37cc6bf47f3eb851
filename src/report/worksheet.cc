// Worksheet records on a POSIX descriptor. Records are built little-endian straight
// into an output buffer written 64 KiB at a time; reading goes through a 64 KiB buffer
// too, so that a large sheet is read and written in few system calls. Every read is bounded by what
// the file holds: a damaged file ends in a clean message or an I/O failure.
#include "report/worksheet.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>

#include "base/run_end.h"
#include "platform/files.h"
#include "platform/work_area.h"

namespace veskor {
namespace {

constexpr std::size_t kReadBufSize = 64 * 1024;
constexpr std::size_t kWriteBufSize = 64 * 1024;

void Put16(std::string& out, uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}

void PutDouble(std::string& out, double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
}

[[noreturn]] void EndWithMessage(const std::string& text) { EndRun(kExitEarlyEnd, {text}); }

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Writes the waiting records at the write position; IoFailure when the system
// refuses (the records are dropped, so that the EOF record written when the sheet is
// dropped goes where the failed write began).
void FlushOut(Worksheet& sheet) {
  if (sheet.OutBuf.empty()) return;
  const bool ok = platform::WriteFullyAt(sheet.OutFd, sheet.WritePos, sheet.OutBuf.data(), sheet.OutBuf.size());
  const int error = errno;
  if (ok) sheet.WritePos += sheet.OutBuf.size();
  sheet.OutBuf.clear();
  if (!ok) IoFailure(error, sheet.OutName);
}

// The records in OutBuf go out once it holds a write's worth.
void FlushWhenFull(Worksheet& sheet) {
  if (sheet.OutBuf.size() >= kWriteBufSize) FlushOut(sheet);
}

// Closes the file being written, its waiting records first (IoFailure when they
// cannot be written).
void CloseOut(Worksheet& sheet) {
  if (sheet.OutFd >= 0) FlushOut(sheet);
  CloseFd(sheet.OutFd);
}

// Copies the next `size` bytes of the file being read into `out` (when not null) and
// moves past them. A file that ends first: IoFailure(EIO).
void ReadBytes(Worksheet& sheet, void* out, std::size_t size) {
  auto* dest = static_cast<unsigned char*>(out);
  while (size > 0) {
    uint64_t end = sheet.ReadBufStart + sheet.ReadBufLen;
    if (sheet.ReadPos >= sheet.ReadBufStart && sheet.ReadPos < end) {
      std::size_t at = static_cast<std::size_t>(sheet.ReadPos - sheet.ReadBufStart);
      std::size_t take = std::min(size, sheet.ReadBufLen - at);
      if (dest) {
        std::memcpy(dest, sheet.ReadBuf.data() + at, take);
        dest += take;
      }
      sheet.ReadPos += take;
      size -= take;
      continue;
    }
    sheet.ReadBuf.resize(kReadBufSize);
    ssize_t n;
    do {
      n = ::pread(sheet.InFd, sheet.ReadBuf.data(), kReadBufSize, static_cast<off_t>(sheet.ReadPos));
    } while (n < 0 && errno == EINTR);
    if (n < 0) IoFailure(errno, sheet.InName);
    if (n == 0) IoFailure(EIO, sheet.InName);  // the file ends inside a record
    sheet.ReadBufStart = sheet.ReadPos;
    sheet.ReadBufLen = static_cast<std::size_t>(n);
  }
}

uint16_t Read16(Worksheet& sheet) {
  unsigned char b[2];
  ReadBytes(sheet, b, 2);
  return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

uint8_t Read8(Worksheet& sheet) {
  unsigned char b;
  ReadBytes(sheet, &b, 1);
  return b;
}

double ReadDouble(Worksheet& sheet) {
  unsigned char b[8];
  ReadBytes(sheet, b, 8);
  uint64_t bits = 0;
  for (int i = 7; i >= 0; --i) bits = (bits << 8) | b[i];
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

std::string ReadText(Worksheet& sheet, std::size_t size) {
  std::string text(size, '\0');
  if (size > 0) ReadBytes(sheet, text.data(), size);
  return text;
}

void ReadCellAddress(Worksheet& sheet) {
  sheet.CellBuffer.Format = Read8(sheet);
  sheet.CellBuffer.Column = Read16(sheet);
  sheet.CellBuffer.Row = Read16(sheet);
}

std::string RowColumn(const Cell& cell) { return std::to_string(cell.Row) + " Column " + std::to_string(cell.Column); }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// True when `word` is a number in decimal notation: an optional sign, digits with an
// optional fraction (at least one digit in all), an optional exponent.
bool IsDecimalNumber(std::string_view word, bool& has_point, bool& has_exponent) {
  std::size_t i = 0, n = word.size();
  has_point = has_exponent = false;
  if (i < n && (word[i] == '+' || word[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < n && IsDigit(word[i])) ++i, ++digits;
  if (i < n && word[i] == '.') {
    has_point = true;
    ++i;
    while (i < n && IsDigit(word[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < n && (word[i] == 'e' || word[i] == 'E')) {
    has_exponent = true;
    ++i;
    if (i < n && (word[i] == '+' || word[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < n && IsDigit(word[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  return i == n;
}

void SetLabel(Cell& cell, uint16_t column, int16_t row, std::string text) {
  cell = Cell{};
  cell.Kind = CellKind::kLabel;
  cell.Format = kCellFormat;
  cell.Column = column;
  cell.Row = static_cast<uint16_t>(row);
  if (text.size() > kMaxLabel) text.resize(kMaxLabel);
  cell.Label = std::move(text);
}

// Fills CellBuffer with the cell one word of a line becomes.
void SetWordCell(Cell& cell, uint16_t column, int16_t row, std::string_view word) {
  bool has_point, has_exponent;
  if (IsDecimalNumber(word, has_point, has_exponent)) {
    std::string_view digits = word;
    if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
    double value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // A value no double can hold stays text rather than becoming infinity.
    if (ec == std::errc() && end == digits.data() + digits.size() && std::isfinite(value)) {
      cell = Cell{};
      cell.Format = kCellFormat;
      cell.Column = column;
      cell.Row = static_cast<uint16_t>(row);
      if (!has_point && !has_exponent && value >= -32768 && value <= 32767) {
        cell.Kind = CellKind::kInteger;
        cell.Integer = static_cast<int16_t>(value);
      } else {
        cell.Kind = CellKind::kNumber;
        cell.Number = value;
      }
      return;
    }
  }
  std::string label = "\"";
  label += word;
  SetLabel(cell, column, row, label);
}

}  // namespace

Worksheet::~Worksheet() {
  if (OutFd >= 0) {
    // The waiting records and the EOF record in one write; a failure goes unreported.
    Put16(OutBuf, kOpEof);
    Put16(OutBuf, 0);
    if (platform::WriteFullyAt(OutFd, WritePos, OutBuf.data(), OutBuf.size())) WritePos += OutBuf.size();
    OutBuf.clear();
  }
  CloseFd(OutFd);
  CloseFd(InFd);
}

void WorksheetCreate(Worksheet& sheet, const std::string& name) {
  CloseOut(sheet);
  sheet.OutFd = platform::OpenWorkFile(name, O_RDWR | O_CREAT | O_TRUNC);
  if (sheet.OutFd < 0) EndWithMessage("Error opening file " + name);
  sheet.OutName = name;
  sheet.WritePos = 0;
  Put16(sheet.OutBuf, kOpBof);
  Put16(sheet.OutBuf, 2);
  Put16(sheet.OutBuf, kWorksheetVersion);
}

void WorksheetOpenRead(Worksheet& sheet, const std::string& name) {
  WorksheetCloseRead(sheet);
  sheet.InFd = platform::OpenWorkFile(name, O_RDONLY);
  if (sheet.InFd < 0) EndWithMessage("Error opening file " + name);
  sheet.InName = name;
  sheet.ReadPos = 0;
  sheet.ReadBufStart = 0;
  sheet.ReadBufLen = 0;
  sheet.EofOffset = 0;
  sheet.ReadEnded = false;
  WorksheetReadRecord(sheet);
  if (sheet.CellBuffer.Kind != CellKind::kBof) EndWithMessage("This is not a Lotus File");
  sheet.ReadEnded = false;
}

void WorksheetReadRecord(Worksheet& sheet) {
  Cell& cell = sheet.CellBuffer;
  cell = Cell{};
  uint64_t start = sheet.ReadPos;
  cell.Opcode = Read16(sheet);
  cell.Length = Read16(sheet);
  switch (cell.Opcode) {
    case kOpBof:
      cell.Kind = CellKind::kBof;
      cell.Version = Read16(sheet);
      break;
    case kOpEof:
      cell.Kind = CellKind::kEof;
      sheet.ReadEnded = true;
      sheet.EofOffset = start;
      break;
    case kOpColw1:
      cell.Kind = CellKind::kColw1;
      cell.Column = Read16(sheet);
      cell.Width = Read8(sheet);
      break;
    case kOpNrange:
      cell.Kind = CellKind::kNrange;
      cell.RangeName = ReadText(sheet, 16);
      for (uint16_t& corner : cell.RangeCorners) corner = Read16(sheet);
      break;
    case kOpBlank:
      cell.Kind = CellKind::kBlank;
      ReadCellAddress(sheet);
      break;
    case kOpInteger:
      cell.Kind = CellKind::kInteger;
      ReadCellAddress(sheet);
      cell.Integer = static_cast<int16_t>(Read16(sheet));
      break;
    case kOpNumber:
      cell.Kind = CellKind::kNumber;
      ReadCellAddress(sheet);
      cell.Number = ReadDouble(sheet);
      break;
    case kOpLabel:
      cell.Kind = CellKind::kLabel;
      ReadCellAddress(sheet);
      if (cell.Length > kMaxLabel + 6) {
        EndWithMessage("Big problem! Label at Row" + RowColumn(cell) + " has length > 255");
      }
      // A record too short for its NUL byte holds no text; it is still passed over.
      if (cell.Length >= 6) {
        cell.Label = ReadText(sheet, cell.Length - 6u);
        Read8(sheet);
      }
      break;
    case kOpFormula:
      cell.Kind = CellKind::kFormula;
      ReadCellAddress(sheet);
      cell.Number = ReadDouble(sheet);
      cell.FormulaLength = Read16(sheet);
      if (cell.FormulaLength > kMaxLabel) {
        EndWithMessage("Big problem! Formula cell at Row" + RowColumn(cell) + " has length > 255");
      }
      cell.Formula = ReadText(sheet, cell.FormulaLength);
      break;
    default:
      cell.Kind = CellKind::kOther;
      ReadBytes(sheet, nullptr, cell.Length);
      break;
  }
}

void WorksheetCloseRead(Worksheet& sheet) {
  CloseFd(sheet.InFd);
  sheet.ReadBuf.clear();
  sheet.ReadBuf.shrink_to_fit();
  sheet.ReadBufLen = 0;
}

void WorksheetReopen(Worksheet& sheet, const std::string& name) {
  CloseOut(sheet);
  sheet.OutFd = platform::OpenWorkFile(name, O_RDWR);
  if (sheet.OutFd < 0) EndWithMessage("Error opening file " + name);
  sheet.OutName = name;
  off_t size = ::lseek(sheet.OutFd, 0, SEEK_END);
  if (size < 0) IoFailure(errno, name);
  uint64_t pos = size >= 4 ? static_cast<uint64_t>(size) - 4 : 0;
  // Bytes after the EOF record of the file just read would otherwise hide the new
  // records behind the old EOF record from every reader.
  if (name == sheet.InName && sheet.ReadEnded && sheet.EofOffset < pos) pos = sheet.EofOffset;
  sheet.WritePos = pos;
}

void WriteCell(Worksheet& sheet) {
  const Cell& cell = sheet.CellBuffer;
  uint16_t opcode;
  std::size_t body_size;
  switch (cell.Kind) {
    case CellKind::kInteger:
      opcode = kOpInteger;
      body_size = 2;
      break;
    case CellKind::kNumber:
      opcode = kOpNumber;
      body_size = 8;
      break;
    case CellKind::kLabel:
      opcode = kOpLabel;
      body_size = std::min(cell.Label.size(), kMaxLabel) + 1;
      break;
    default:
      return;
  }
  std::string& out = sheet.OutBuf;
  Put16(out, opcode);
  Put16(out, static_cast<uint16_t>(5 + body_size));
  out.push_back(static_cast<char>(cell.Format));
  Put16(out, cell.Column);
  Put16(out, cell.Row);
  switch (cell.Kind) {
    case CellKind::kInteger:
      Put16(out, static_cast<uint16_t>(cell.Integer));
      break;
    case CellKind::kNumber:
      PutDouble(out, cell.Number);
      break;
    default:
      out.append(cell.Label, 0, body_size - 1);
      out.push_back('\0');
      break;
  }
  FlushWhenFull(sheet);
}

void WorksheetClose(Worksheet& sheet) {
  if (sheet.OutFd < 0) return;
  Put16(sheet.OutBuf, kOpEof);
  Put16(sheet.OutBuf, 0);
  FlushOut(sheet);
  int fd = sheet.OutFd;
  sheet.OutFd = -1;
  if (::close(fd) != 0) IoFailure(errno, sheet.OutName);
}

bool AddLineCells(Worksheet& sheet, const ReportLine& line) {
  if (sheet.WorksheetRow > kLastWorksheetRow) {
    ++sheet.WorksheetRow;
    return false;
  }
  std::string text = line.Text;
  std::size_t first = text.find_first_not_of(' ');
  text.erase(0, first == std::string::npos ? text.size() : first);
  for (char& c : text) {
    if (c == '|') c = ' ';
  }
  const int16_t row = static_cast<int16_t>(sheet.WorksheetRow);
  if (!text.empty()) {
    if (line.SingleLabel) {
      SetLabel(sheet.CellBuffer, 0, row, "'" + text);
      WriteCell(sheet);
    } else if (line.Repeat) {
      for (int column = 0; column < line.RepeatCount; ++column) {
        SetLabel(sheet.CellBuffer, static_cast<uint16_t>(column), row, std::string("\\") + line.RepeatChar);
        WriteCell(sheet);
      }
    } else {
      std::string_view rest = text;
      uint16_t column = 0;
      while (!rest.empty()) {
        std::size_t blank = rest.find(' ');
        std::string_view word = rest.substr(0, blank);
        rest.remove_prefix(word.size());
        std::size_t next = rest.find_first_not_of(' ');
        rest.remove_prefix(next == std::string_view::npos ? rest.size() : next);
        SetWordCell(sheet.CellBuffer, column++, row, word);
        WriteCell(sheet);
      }
    }
  }
  ++sheet.WorksheetRow;
  return true;
}

int NextWorksheetRow(Worksheet& sheet) {
  int last = 0;
  while (!sheet.ReadEnded) {
    WorksheetReadRecord(sheet);
    if (sheet.CellBuffer.Row != 0) last = sheet.CellBuffer.Row;
  }
  return last + 3;
}

}  // namespace veskor
