// Worksheet writer and reader: exact bytes of the records written, the cells a report
// line becomes, reading existing sheets (their odd records, damage and truncation).
// The test parses written files with its own small decoder, not with the reader.
#include "report/worksheet.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>

#include "base/run_end.h"
#include "platform/file_size_limit.h"
#include "platform/recording_console.h"
#include "platform/scratch_dir.h"

namespace veskor {
namespace {

using Bytes = std::vector<unsigned char>;

// A record as `Decode` sees it. Fields a record does not carry stay 0 or empty, so an EOF record
// comes out with column 0, row 0 and no text.
struct Rec {
  int opcode;
  int column;
  int row;
  double number;     // INTEGER or NUMBER value
  std::string text;  // LABEL text, prefix included
};

// A file that cannot be opened gives an empty vector, the same as an empty file, so an empty
// result alone does not prove that the file exists.
Bytes ReadAll(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Replaces any earlier content. The stream closes on return, so the bytes have left its buffer
// before a test opens the file with the reader.
void WriteAll(const std::string& name, const Bytes& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Low byte first, unsigned: F9 FF gives 0xFFF9 = 65529, and a caller that wants -7 casts to
// int16_t. There is no bounds check, so `at + 1` must lie inside `b`.
int U16(const Bytes& b, std::size_t at) { return b[at] | (b[at + 1] << 8); }

// Decodes the cell records after the 6-byte BOF up to and including EOF.
std::vector<Rec> Decode(const Bytes& b) {
  std::vector<Rec> out;
  // The smallest sheet is a 6-byte BOF and a 4-byte EOF. The checks here are EXPECT, not ASSERT,
  // because ASSERT can only be used in functions returning void; decoding therefore goes on after
  // a failed check.
  EXPECT_GE(b.size(), 10u);
  std::size_t at = 6;
  // A record header is 4 bytes, opcode then body length, so the loop needs that many left before
  // it reads one.
  while (at + 4 <= b.size()) {
    int op = U16(b, at), len = U16(b, at + 2);
    Rec r{op, 0, 0, 0, ""};
    const std::size_t body = at + 4;
    EXPECT_LE(body + len, b.size());
    // These three kinds share a 5-byte start: format byte, column, row. The value or text begins
    // at `body + 5`; other kinds keep column and row 0.
    if (op == kOpInteger || op == kOpNumber || op == kOpLabel) {
      EXPECT_EQ(b[body], 0xFF);
      r.column = U16(b, body + 1);
      r.row = U16(b, body + 3);
    }
    if (op == kOpInteger) {
      EXPECT_EQ(len, 7);
      // The cast restores the sign: 0xFFF9 becomes -7, where the plain value would be 65529.
      r.number = static_cast<int16_t>(U16(b, body + 5));
    } else if (op == kOpNumber) {
      EXPECT_EQ(len, 13);
      double v;
      // Copied bytewise because the double can start at any offset in the file. The 8 bytes are
      // taken in the host's order, which fits the little-endian file only on a little-endian
      // machine.
      std::memcpy(&v, &b[body + 5], 8);
      r.number = v;
    } else if (op == kOpLabel) {
      // The length covers 5 address bytes and the closing zero besides the text, hence 6 less: a
      // length of 11 leaves the 5 characters of `"Host`.
      r.text.assign(reinterpret_cast<const char*>(&b[body + 5]), len - 6);
      EXPECT_EQ(b[body + len - 1], 0);
    }
    out.push_back(r);
    at = body + len;
    // Stopping at the first EOF record leaves `at` short of the end when anything follows it,
    // which the check after the loop reports. An EOF record left in the middle of a continued
    // sheet is caught this way.
    if (op == kOpEof) break;
  }
  EXPECT_EQ(at, b.size()) << "bytes after the EOF record";
  return out;
}

// Little-endian record builders for hand-made input files.
void Add16(Bytes& b, int v) {
  // Keeps the low 16 bits only, so -7 and 0xFFF9 give the same two bytes, F9 FF.
  b.push_back(static_cast<unsigned char>(v & 0xFF));
  b.push_back(static_cast<unsigned char>((v >> 8) & 0xFF));
}
// The length field comes from the body's real size, so the two agree for bodies up to 65535 bytes.
// Tests that need a mismatch change or cut the finished bytes afterwards.
void AddRec(Bytes& b, int opcode, const Bytes& body) {
  Add16(b, opcode);
  Add16(b, static_cast<int>(body.size()));
  b.insert(b.end(), body.begin(), body.end());
}
// The start shared by the cell records: format 0xFF, then column before row. Callers append the
// value, the label text with its closing zero, or the formula parts.
Bytes Addr(int column, int row) {
  Bytes b{0xFF};
  Add16(b, column);
  Add16(b, row);
  return b;
}
// Opcode 0, body length 2, version 0x0404.
Bytes Bof() { return {0, 0, 2, 0, 4, 4}; }
const Bytes kEofRec = {1, 0, 0, 0};

class WorksheetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Made before each test so that the relative `name_` lands in a fresh directory and no sheet
    // from another test is found there.
    scratch_.emplace("veskor-sheet");
    name_ = "HUB.WK1";
  }
  void TearDown() override { scratch_.reset(); }

  // Writes the lines into a new sheet and returns the decoded cell records.
  std::vector<Rec> SheetOf(const std::vector<ReportLine>& lines) {
    // The sheet must be closed before decoding, because its records may still be waiting in
    // `OutBuf`. The EOF record is checked and dropped, so callers count cells only.
    Worksheet sheet;
    WorksheetCreate(sheet, name_);
    for (const ReportLine& line : lines) AddLineCells(sheet, line);
    WorksheetClose(sheet);
    std::vector<Rec> recs = Decode(ReadAll(name_));
    EXPECT_FALSE(recs.empty());
    EXPECT_EQ(recs.back().opcode, kOpEof);
    recs.pop_back();
    return recs;
  }

  // Runs `body` and returns the RunEnd it throws (exit code -1 when none).
  template <typename F>
  RunEnd Ends(F body) {
    // I/O failures arrive here as a RunEnd too, with the errno value as exit code, so one helper
    // covers both kinds of ending. The -1 stands for a body that ran to its end; an exception of
    // another type passes through.
    try {
      body();
    } catch (const RunEnd& end) {
      return end;
    }
    return RunEnd{-1, {"no end"}};
  }

  std::optional<platform::ScratchDir> scratch_;  // the current directory while a test runs
  std::string name_;
  platform::RecordingConsole console_;
};

// Leaves the `SingleLabel` and `Repeat` settings at their defaults; tests of those modes set them
// on the result.
ReportLine Plain(const std::string& text) {
  ReportLine line;
  line.Text = text;
  return line;
}

TEST_F(WorksheetTest, HoldsRowsUpToTheLastASignedRowNumberNames) {
  Worksheet sheet;
  WorksheetCreate(sheet, name_);
  int added = 0;
  // Runs 32771 lines. The first 32768 fill rows 0 to 32767 and return true; the last three return
  // false but still move `WorksheetRow` on, so it ends at 32771.
  for (int i = 0; i < kLastWorksheetRow + 4; ++i) added += AddLineCells(sheet, Plain("x")) ? 1 : 0;
  EXPECT_EQ(added, kLastWorksheetRow + 1);  // rows 0 to 32767
  EXPECT_EQ(sheet.WorksheetRow, kLastWorksheetRow + 4);
  WorksheetClose(sheet);
  std::vector<Rec> recs = Decode(ReadAll(name_));
  ASSERT_EQ(recs.back().opcode, kOpEof);
  recs.pop_back();
  ASSERT_EQ(recs.size(), static_cast<std::size_t>(kLastWorksheetRow + 1));
  EXPECT_EQ(recs.front().row, 0);
  EXPECT_EQ(recs.back().row, kLastWorksheetRow);
}

TEST_F(WorksheetTest, NewSheetIsBofThenEof) {
  Worksheet sheet;
  WorksheetCreate(sheet, name_);
  // Creating the sheet empties or makes the file but writes nothing to it yet.
  EXPECT_EQ(ReadAll(name_), Bytes{});  // the BOF record waits in the output buffer
  WorksheetClose(sheet);
  EXPECT_EQ(ReadAll(name_), (Bytes{0, 0, 2, 0, 4, 4, 1, 0, 0, 0}));
  EXPECT_EQ(console_.Output(), "");
}

TEST_F(WorksheetTest, LabelRecordIsByteExact) {
  Worksheet sheet;
  WorksheetCreate(sheet, name_);
  // A fresh Cell keeps values of an earlier record out of this one. `Format` has to be set by
  // hand, since its default is 0 and not `kCellFormat`.
  sheet.CellBuffer = Cell{};
  sheet.CellBuffer.Kind = CellKind::kLabel;
  sheet.CellBuffer.Format = kCellFormat;
  sheet.CellBuffer.Column = 2;
  sheet.CellBuffer.Row = 5;
  sheet.CellBuffer.Label = "\"Host";
  WriteCell(sheet);
  WorksheetClose(sheet);
  Bytes b = ReadAll(name_);
  // The label record takes 15 bytes: 4 of header, 5 of address, 5 of text and the closing zero.
  // Its length field counts only the body, 11 or 0x0B.
  ASSERT_EQ(b.size(), 6u + 15u + 4u);
  EXPECT_EQ(Bytes(b.begin() + 6, b.end() - 4),
            (Bytes{0x0F, 0x00, 0x0B, 0x00, 0xFF, 0x02, 0x00, 0x05, 0x00, 0x22, 0x48, 0x6F, 0x73, 0x74, 0x00}));
}

TEST_F(WorksheetTest, IntegerAndNumberRecordsAreByteExact) {
  Worksheet sheet;
  WorksheetCreate(sheet, name_);
  // Two words in one line, so the records differ in column (0 and 1) but share row 0.
  AddLineCells(sheet, Plain("-7 3.5"));
  WorksheetClose(sheet);
  Bytes b = ReadAll(name_);
  Bytes want = Bof();
  // INTEGER -7 at column 0, row 0
  Bytes i = {0x0D, 0x00, 0x07, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xF9, 0xFF};
  // NUMBER 3.5 at column 1, row 0: 3.5 is 0x400C000000000000
  Bytes n = {0x0E, 0x00, 0x0D, 0x00, 0xFF, 0x01, 0x00, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0x0C, 0x40};
  want.insert(want.end(), i.begin(), i.end());
  want.insert(want.end(), n.begin(), n.end());
  want.insert(want.end(), kEofRec.begin(), kEofRec.end());
  EXPECT_EQ(b, want);
}

TEST_F(WorksheetTest, WordBecomesIntegerNumberOrLabel) {
  struct Case {
    const char* word;
    int opcode;
    double value;       // for INTEGER and NUMBER
    const char* label;  // for LABEL
  };
  // The edges matter here: 32767 and -32768 still fit an INTEGER, 32768 does not. A decimal point
  // gives NUMBER even for a whole value ("12."). Digits on one side of the point are enough, but
  // "-" and "." have none, "1E" lacks its exponent digits, and 1e999 is beyond a double, so these
  // become labels.
  const Case cases[] = {
      {"12", kOpInteger, 12, nullptr},
      {"-7", kOpInteger, -7, nullptr},
      {"+5", kOpInteger, 5, nullptr},
      {"0", kOpInteger, 0, nullptr},
      {"32767", kOpInteger, 32767, nullptr},
      {"-32768", kOpInteger, -32768, nullptr},
      {"32768", kOpNumber, 32768, nullptr},
      {"40000", kOpNumber, 40000, nullptr},
      {"-40000", kOpNumber, -40000, nullptr},
      {"123456789012", kOpNumber, 123456789012.0, nullptr},
      {"3.5", kOpNumber, 3.5, nullptr},
      {"12.", kOpNumber, 12, nullptr},
      {".25", kOpNumber, 0.25, nullptr},
      {"-0.5", kOpNumber, -0.5, nullptr},
      {"1E5", kOpNumber, 100000, nullptr},
      {"2.5e-1", kOpNumber, 0.25, nullptr},
      {"12:30", kOpLabel, 0, "\"12:30"},
      {"01/01/93", kOpLabel, 0, "\"01/01/93"},
      {"N/A", kOpLabel, 0, "\"N/A"},
      {"#Out", kOpLabel, 0, "\"#Out"},
      {"-", kOpLabel, 0, "\"-"},
      {".", kOpLabel, 0, "\"."},
      {"1E", kOpLabel, 0, "\"1E"},
      {"12%", kOpLabel, 0, "\"12%"},
      {"1e999", kOpLabel, 0, "\"1e999"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    // Each word goes into a new sheet under the same name, which empties the one before; that is
    // why column and row are 0 every time.
    std::vector<Rec> recs = SheetOf({Plain(c.word)});
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].opcode, c.opcode);
    EXPECT_EQ(recs[0].column, 0);
    EXPECT_EQ(recs[0].row, 0);
    if (c.opcode == kOpLabel) {
      EXPECT_EQ(recs[0].text, c.label);
    } else {
      EXPECT_DOUBLE_EQ(recs[0].number, c.value);
    }
  }
}

TEST_F(WorksheetTest, LineSplitsIntoOneCellPerWord) {
  std::vector<Rec> recs = SheetOf({
      Plain("Host       Connect SMF #Out   #Ans   #OK    #FAIL  #PART  #FATL  #UNKN"),
      Plain("   HUBA   |  12 |3.5|N/A  "),
      Plain("|lead"),
  });
  // Ten words in the first line, four in the second, and two in the third, whose first word is
  // empty. The records lie in one flat list, so the second line starts at index 10 and the third
  // at 14.
  ASSERT_EQ(recs.size(), 10u + 4u + 2u);
  const char* header[] = {"Host", "Connect", "SMF", "#Out", "#Ans", "#OK", "#FAIL", "#PART", "#FATL", "#UNKN"};
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(recs[i].opcode, kOpLabel);
    EXPECT_EQ(recs[i].text, std::string("\"") + header[i]);
    EXPECT_EQ(recs[i].column, i);
    EXPECT_EQ(recs[i].row, 0);
  }
  // Leading blanks go first, the bars become blanks, trailing blanks give no cell.
  EXPECT_EQ(recs[10].text, "\"HUBA");
  EXPECT_EQ(recs[11].opcode, kOpInteger);
  EXPECT_EQ(recs[11].number, 12);
  EXPECT_EQ(recs[12].opcode, kOpNumber);
  EXPECT_EQ(recs[13].text, "\"N/A");
  // Columns start again at 0 for each line, so the second line's column is the index less 10.
  for (int i = 10; i < 14; ++i) {
    EXPECT_EQ(recs[i].row, 1);
    EXPECT_EQ(recs[i].column, i - 10);
  }
  // A leading bar leaves a blank in front: an empty first word.
  EXPECT_EQ(recs[14].text, "\"");
  EXPECT_EQ(recs[14].column, 0);
  EXPECT_EQ(recs[15].text, "\"lead");
  EXPECT_EQ(recs[15].column, 1);
  EXPECT_EQ(recs[15].row, 2);
}

TEST_F(WorksheetTest, SingleLabelKeepsTheWholeLineUpTo255) {
  // A single label loses its leading blanks but keeps the trailing ones, and its prefix is ' where
  // a word's is a double quote.
  ReportLine note = Plain("  Report period from 01/01/93 to 31/01/93  ");
  note.SingleLabel = true;
  // The 255 characters and the prefix make 256, one too many. The differing letters show where the
  // cut falls: all 200 a's stay and 54 of the 55 b's.
  ReportLine longest = Plain(std::string(200, 'a') + std::string(55, 'b'));
  longest.SingleLabel = true;
  ReportLine barred = Plain("a|b");
  barred.SingleLabel = true;
  std::vector<Rec> recs = SheetOf({note, longest, barred});
  ASSERT_EQ(recs.size(), 3u);
  EXPECT_EQ(recs[0].text, "'Report period from 01/01/93 to 31/01/93  ");
  EXPECT_EQ(recs[1].text, "'" + std::string(200, 'a') + std::string(54, 'b'));
  EXPECT_EQ(recs[1].text.size(), 255u);
  EXPECT_EQ(recs[1].row, 1);
  EXPECT_EQ(recs[2].text, "'a b");
}

TEST_F(WorksheetTest, LongWordLabelIsCutTo255) {
  // The quote prefix counts towards the 255, so a word of 255 characters keeps 254 of them.
  std::vector<Rec> recs = SheetOf({Plain(std::string(255, 'x'))});
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].text, "\"" + std::string(254, 'x'));
}

TEST_F(WorksheetTest, RepeatLineGivesRepeatingLabels) {
  // The dashes are not what gets written: the cells come from `RepeatCount` and `RepeatChar`, each
  // holding a backslash and the character. The text still has to be non-empty, as the next test
  // shows.
  ReportLine rule = Plain("----------");
  rule.Repeat = true;
  rule.RepeatCount = 3;
  rule.RepeatChar = '=';
  std::vector<Rec> recs = SheetOf({Plain("x"), rule});
  ASSERT_EQ(recs.size(), 4u);
  // Index 0 is the "x" of the first line, so the repeated cells start at index 1.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(recs[1 + i].opcode, kOpLabel);
    EXPECT_EQ(recs[1 + i].text, "\\=");
    EXPECT_EQ(recs[1 + i].column, i);
    EXPECT_EQ(recs[1 + i].row, 1);
  }
}

TEST_F(WorksheetTest, LinesWithoutCellsStillAdvanceTheRow) {
  // Its text is not empty, so it is the count of 0 that leaves this line without cells; the copy
  // below does the same with a negative count.
  ReportLine zero = Plain("-----");
  zero.Repeat = true;
  zero.RepeatCount = 0;
  zero.RepeatChar = '=';
  ReportLine negative = zero;
  negative.RepeatCount = -4;
  // The opposite case: the count is 10 but the text is empty, and that alone suppresses the cells.
  ReportLine empty_repeat = Plain("");
  empty_repeat.Repeat = true;
  empty_repeat.RepeatCount = 10;
  empty_repeat.RepeatChar = '^';
  ReportLine empty_single = Plain("   ");
  empty_single.SingleLabel = true;
  Worksheet sheet;
  WorksheetCreate(sheet, name_);
  // Six lines give no cell yet each takes a row, so the "7" lands on row 6 and `WorksheetRow` ends
  // at 7.
  for (const ReportLine& line : {Plain(""), Plain("   "), zero, negative, empty_repeat, empty_single, Plain("7")}) {
    AddLineCells(sheet, line);
  }
  EXPECT_EQ(sheet.WorksheetRow, 7);
  WorksheetClose(sheet);
  std::vector<Rec> recs = Decode(ReadAll(name_));
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[0].opcode, kOpInteger);
  EXPECT_EQ(recs[0].row, 6);
}

TEST_F(WorksheetTest, WriteCellCutsAnOverlongLabel) {
  Worksheet sheet;
  WorksheetCreate(sheet, name_);
  sheet.CellBuffer = Cell{};
  sheet.CellBuffer.Kind = CellKind::kLabel;
  sheet.CellBuffer.Format = kCellFormat;
  // Handed to `WriteCell` directly, so the cut is shown to happen there and not only in
  // `AddLineCells`. No prefix is added at this level: all 255 characters kept are z.
  sheet.CellBuffer.Label = std::string(300, 'z');
  WriteCell(sheet);
  WorksheetClose(sheet);
  std::vector<Rec> recs = Decode(ReadAll(name_));
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[0].text, std::string(255, 'z'));
}

TEST_F(WorksheetTest, ReaderPassesOverEveryKindOfRecord) {
  Bytes b = Bof();
  // Column width records have no format byte: a 2-byte column (3) followed by the width (12).
  Bytes colw = {3, 0, 12};
  AddRec(b, kOpColw1, colw);
  // The 16 name bytes are followed by start column, start row, end column and end row, so
  // `RangeCorners[3]` is the 9.
  Bytes nrange(16, 'N');
  for (int v : {0, 1, 4, 9}) Add16(nrange, v);
  AddRec(b, kOpNrange, nrange);
  AddRec(b, kOpBlank, Addr(1, 12));
  Bytes integer = Addr(0, 20);
  Add16(integer, 0xFFF9);
  AddRec(b, kOpInteger, integer);
  Bytes formula = Addr(4, 40);
  // A formula holds its 8-byte value, then a 2-byte formula length, then that many formula bytes.
  for (int i = 0; i < 8; ++i) formula.push_back(0);
  Add16(formula, 3);
  formula.insert(formula.end(), {0x01, 0x02, 0x03});
  AddRec(b, kOpFormula, formula);
  AddRec(b, 0x96, Bytes(300, 0x55));  // an unknown record, longer than any label
  // An empty body: the next record starts right after the header, so the reader must manage a
  // length of 0.
  AddRec(b, 0x64, {});
  Bytes label = Addr(2, 0);
  for (char c : std::string("'x")) label.push_back(static_cast<unsigned char>(c));
  label.push_back(0);
  AddRec(b, kOpLabel, label);
  b.insert(b.end(), kEofRec.begin(), kEofRec.end());
  WriteAll(name_, b);

  Worksheet sheet;
  WorksheetOpenRead(sheet, name_);
  std::vector<CellKind> kinds;
  // Opening has already consumed the BOF record, so the list starts with the column width.
  // `ReadEnded` turns true only once the EOF record is read, which makes kEof its last entry.
  while (!sheet.ReadEnded) {
    WorksheetReadRecord(sheet);
    kinds.push_back(sheet.CellBuffer.Kind);
    if (sheet.CellBuffer.Kind == CellKind::kColw1) {
      EXPECT_EQ(sheet.CellBuffer.Column, 3);
      EXPECT_EQ(sheet.CellBuffer.Width, 12);
    }
    if (sheet.CellBuffer.Kind == CellKind::kNrange) {
      EXPECT_EQ(sheet.CellBuffer.RangeCorners[3], 9);
    }
    if (sheet.CellBuffer.Kind == CellKind::kInteger) {
      EXPECT_EQ(sheet.CellBuffer.Integer, -7);
    }
    if (sheet.CellBuffer.Kind == CellKind::kFormula) {
      EXPECT_EQ(sheet.CellBuffer.Row, 40);
      EXPECT_EQ(sheet.CellBuffer.Formula, std::string("\x01\x02\x03"));
    }
    if (sheet.CellBuffer.Kind == CellKind::kLabel) {
      EXPECT_EQ(sheet.CellBuffer.Label, "'x");
    }
  }
  EXPECT_EQ(kinds, (std::vector<CellKind>{CellKind::kColw1, CellKind::kNrange, CellKind::kBlank, CellKind::kInteger,
                                          CellKind::kFormula, CellKind::kOther, CellKind::kOther, CellKind::kLabel,
                                          CellKind::kEof}));
  WorksheetCloseRead(sheet);
  EXPECT_EQ(console_.Output(), "");

  // The last record with a row other than 0 is the formula at row 40; the label after
  // it is at row 0 and does not count.
  Worksheet again;
  WorksheetOpenRead(again, name_);
  EXPECT_EQ(NextWorksheetRow(again), 43);
}

TEST_F(WorksheetTest, NextRowOfAnEmptySheetIs3) {
  Bytes b = Bof();
  b.insert(b.end(), kEofRec.begin(), kEofRec.end());
  WriteAll(name_, b);
  Worksheet sheet;
  WorksheetOpenRead(sheet, name_);
  EXPECT_EQ(NextWorksheetRow(sheet), 3);
}

TEST_F(WorksheetTest, ContinuedSheetOverwritesItsEofRecord) {
  {
    Worksheet first;
    WorksheetCreate(first, name_);
    // Set before adding the line, so the only label sits at row 40 and the next row comes out as
    // 40 + 3 = 43.
    first.WorksheetRow = 40;
    AddLineCells(first, Plain("old"));
    WorksheetClose(first);
  }
  Worksheet sheet;
  WorksheetOpenRead(sheet, name_);
  int next = NextWorksheetRow(sheet);
  WorksheetCloseRead(sheet);
  EXPECT_EQ(next, 43);
  // Uses the same `Worksheet` that did the reading, because it holds the offset at which the EOF
  // record was found.
  WorksheetReopen(sheet, name_);
  sheet.CellBuffer = Cell{};
  sheet.CellBuffer.Kind = CellKind::kLabel;
  sheet.CellBuffer.Format = kCellFormat;
  // Row 41 gets a label of one blank and row 42 stays empty, so the new lines start at 43.
  sheet.CellBuffer.Row = static_cast<uint16_t>(next - 2);
  sheet.CellBuffer.Label = "\" ";
  WriteCell(sheet);
  sheet.WorksheetRow = static_cast<int16_t>(next);
  AddLineCells(sheet, Plain("new"));
  WorksheetClose(sheet);
  std::vector<Rec> recs = Decode(ReadAll(name_));
  // Old label, blank label, new label and one EOF. Had the first EOF survived, decoding would have
  // stopped after the old label.
  ASSERT_EQ(recs.size(), 4u);
  EXPECT_EQ(recs[0].text, "\"old");
  EXPECT_EQ(recs[0].row, 40);
  EXPECT_EQ(recs[1].text, "\" ");
  EXPECT_EQ(recs[1].row, 41);
  EXPECT_EQ(recs[2].text, "\"new");
  EXPECT_EQ(recs[2].row, 43);
  EXPECT_EQ(recs[3].opcode, kOpEof);
}

TEST_F(WorksheetTest, BytesAfterTheEofRecordDoNotHideTheNewRows) {
  Bytes b = Bof();
  b.insert(b.end(), kEofRec.begin(), kEofRec.end());
  // The file is now 30 bytes long. Going back 4 bytes from its end would write at offset 26 and
  // leave the EOF at offset 6 in front of the new rows, where a reader stops; the offset found
  // while reading avoids that.
  b.insert(b.end(), 20, 0x1A);  // padding some writers leave behind
  WriteAll(name_, b);
  Worksheet sheet;
  WorksheetOpenRead(sheet, name_);
  EXPECT_EQ(NextWorksheetRow(sheet), 3);
  WorksheetCloseRead(sheet);
  WorksheetReopen(sheet, name_);
  sheet.WorksheetRow = 3;
  AddLineCells(sheet, Plain("x"));
  AddLineCells(sheet, Plain("y"));
  WorksheetClose(sheet);
  Bytes after = ReadAll(name_);
  // BOF, two labels of 4 + 8 bytes, then the EOF record.
  ASSERT_GE(after.size(), 6u + 24u + 4u);
  EXPECT_EQ(U16(after, 6), kOpLabel);
  EXPECT_EQ(U16(after, 18), kOpLabel);
  EXPECT_EQ(Bytes(after.begin() + 30, after.begin() + 34), kEofRec);
}

TEST_F(WorksheetTest, OpenFailuresEndTheRunWithTheirMessage) {
  struct Case {
    const char* what;
    Bytes content;  // empty: no file at all
    const char* message;
  };
  Bytes eof_first = kEofRec;
  // A complete label record with empty text (5 address bytes and the closing zero), so it is
  // refused for not being a BOF and not for being damaged.
  Bytes label_first = {0x0F, 0, 6, 0, 0xFF, 0, 0, 0, 0, 0};
  const Case cases[] = {
      {"missing", {}, "Error opening file "},
      {"EOF first", eof_first, "This is not a Lotus File"},
      {"label first", label_first, "This is not a Lotus File"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Removes the previous case's file; a case without content needs the name to be absent.
    unlink(name_.c_str());
    if (!c.content.empty()) WriteAll(name_, c.content);
    Worksheet sheet;
    RunEnd end = Ends([&] { WorksheetOpenRead(sheet, name_); });
    EXPECT_EQ(end.exit_code, kExitEarlyEnd);
    std::string want = c.message;
    // Only the open failure names the file; the message for a wrong first record stands alone.
    if (c.content.empty()) want += name_;
    EXPECT_EQ(end.lines, std::vector<std::string>{want});
  }
  Worksheet sheet;
  // The parent directory does not exist, so the file cannot be created.
  std::string nowhere = "no/such/dir/HUB.WK1";
  RunEnd end = Ends([&] { WorksheetCreate(sheet, nowhere); });
  EXPECT_EQ(end.exit_code, kExitEarlyEnd);
  EXPECT_EQ(end.lines, std::vector<std::string>{"Error opening file " + nowhere});
}

TEST_F(WorksheetTest, OverlongLabelOrFormulaEndsTheRun) {
  Bytes label_body = Addr(2, 7);
  // 256 characters, one over the limit, not counting the closing zero. `ok_label` below has
  // exactly 255 and must be read without a message.
  label_body.insert(label_body.end(), 256, 'a');
  label_body.push_back(0);
  Bytes formula_body = Addr(11, 300);
  formula_body.insert(formula_body.end(), 8, 0);
  // The stated formula length and the bytes that follow are both 256, so the record is consistent
  // and only the limit is broken.
  Add16(formula_body, 256);
  formula_body.insert(formula_body.end(), 256, 1);
  Bytes ok_label = Addr(0, 1);
  ok_label.insert(ok_label.end(), 255, 'a');
  ok_label.push_back(0);
  struct Case {
    int opcode;
    Bytes body;
    const char* message;  // nullptr: read without complaint
  };
  const Case cases[] = {
      {kOpLabel, label_body, "Big problem! Label at Row7 Column 2 has length > 255"},
      {kOpFormula, formula_body, "Big problem! Formula cell at Row300 Column 11 has length > 255"},
      {kOpLabel, ok_label, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message ? c.message : "255 characters");
    Bytes b = Bof();
    AddRec(b, c.opcode, c.body);
    b.insert(b.end(), kEofRec.begin(), kEofRec.end());
    WriteAll(name_, b);
    Worksheet sheet;
    // Stays outside `Ends` because opening reads only the BOF; the overlong record is met by
    // `NextWorksheetRow`.
    WorksheetOpenRead(sheet, name_);
    RunEnd end = Ends([&] { NextWorksheetRow(sheet); });
    if (c.message) {
      EXPECT_EQ(end.exit_code, kExitEarlyEnd);
      EXPECT_EQ(end.lines, std::vector<std::string>{c.message});
    } else {
      EXPECT_EQ(end.exit_code, -1);
    }
  }
}

TEST_F(WorksheetTest, SheetCutBeforeItsEofIsAnIoFailure) {
  Bytes b = Bof();
  AddRec(b, kOpInteger, [] {
    Bytes x = Addr(0, 5);
    Add16(x, 9);
    return x;
  }());
  // Cut after the whole integer record (no EOF), and in the middle of it.
  for (std::size_t size : {b.size(), b.size() - 3}) {
    SCOPED_TRACE(size);
    WriteAll(name_, Bytes(b.begin(), b.begin() + static_cast<long>(size)));
    Worksheet sheet;
    WorksheetOpenRead(sheet, name_);
    RunEnd end = Ends([&] { NextWorksheetRow(sheet); });
    EXPECT_EQ(end.exit_code, EIO);
    EXPECT_EQ(end.lines, std::vector<std::string>{IoFailureText(EIO, name_)});
  }
}

// Every prefix of a valid sheet, and the sheet with each byte changed, must end in
// one of the orderly outcomes: a row number, a console message with exit code 0, or
// the I/O failure for a short file.
TEST_F(WorksheetTest, DamagedSheetsNeverCrashTheReader) {
  Bytes good;
  {
    Worksheet sheet;
    WorksheetCreate(sheet, name_);
    sheet.WorksheetRow = 4;
    // Gives a label, an integer and two numbers, since 40000 is too large for an INTEGER.
    AddLineCells(sheet, Plain("Host 12 40000 3.5"));
    ReportLine rule = Plain("x");
    rule.Repeat = true;
    rule.RepeatCount = 2;
    rule.RepeatChar = '-';
    AddLineCells(sheet, rule);
    WorksheetClose(sheet);
    good = ReadAll(name_);
  }
  Bytes formula = Addr(1, 9);
  formula.insert(formula.end(), 8, 0);
  Add16(formula, 2);
  formula.insert(formula.end(), {7, 7});
  Bytes tail;
  AddRec(tail, kOpFormula, formula);
  AddRec(tail, kOpColw1, {1, 0, 9});
  // Goes in before the 4-byte EOF record. The formula and column width records are built by hand
  // because `WriteCell` writes neither kind, and the reader must face damage in them as well.
  good.insert(good.end() - 4, tail.begin(), tail.end());

  auto check = [&](const Bytes& file, const std::string& what) {
    WriteAll(name_, file);
    Worksheet sheet;
    RunEnd end = Ends([&] {
      WorksheetOpenRead(sheet, name_);
      int row = NextWorksheetRow(sheet);
      EXPECT_GE(row, 3) << what;
      // Row numbers are read as unsigned 16-bit values, so a damaged one can reach 65535 and the
      // result 65538.
      EXPECT_LE(row, 65535 + 3) << what;
    });
    if (end.exit_code == kExitEarlyEnd) {
      EXPECT_FALSE(end.lines.empty()) << what;
    } else if (end.exit_code != -1) {
      EXPECT_EQ(end.exit_code, EIO) << what;
    }
  };
  for (std::size_t size = 0; size < good.size(); ++size) {
    check(Bytes(good.begin(), good.begin() + static_cast<long>(size)), "cut at " + std::to_string(size));
  }
  for (std::size_t at = 0; at < good.size(); ++at) {
    // Values that hit the reader's decisions: 0x01, 0x0F and 0x10 in an opcode turn a record into
    // EOF, LABEL or FORMULA, while 0xFF in the high byte of a length claims at least 65280 bytes.
    for (unsigned char value : {0x00, 0x01, 0x0F, 0x10, 0x7F, 0xFF}) {
      Bytes damaged = good;
      damaged[at] = value;
      check(damaged, "byte " + std::to_string(at) + " = " + std::to_string(value));
    }
  }
}

TEST_F(WorksheetTest, SheetLeftOpenGetsItsEofRecord) {
  {
    // The inner scope runs the destructor, which writes the EOF record, before the file is read
    // back.
    Worksheet sheet;
    WorksheetCreate(sheet, name_);
    AddLineCells(sheet, Plain("x"));
  }
  std::vector<Rec> recs = Decode(ReadAll(name_));
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[1].opcode, kOpEof);
}

// Records go out through a 64 KiB buffer: a sheet and its continuation both far
// larger than that must hold every record once, in order, after one EOF record.
TEST_F(WorksheetTest, SheetsLargerThanTheOutputBufferKeepEveryRecord) {
  constexpr int kRows = 9000;  // 3 cells of 7 to 13 bytes each: about 300 KiB
  auto line = [](int row) {
    // One cell of each written kind: row 12 becomes "12 12.5 r12", an INTEGER, a NUMBER and a
    // LABEL. The values run to 17999, so the first word stays within an INTEGER.
    return Plain(std::to_string(row) + " " + std::to_string(row) + ".5 r" + std::to_string(row));
  };
  {
    Worksheet first;
    WorksheetCreate(first, name_);
    for (int row = 0; row < kRows; ++row) AddLineCells(first, line(row));
    WorksheetClose(first);
  }
  Worksheet sheet;
  WorksheetOpenRead(sheet, name_);
  int next = NextWorksheetRow(sheet);
  WorksheetCloseRead(sheet);
  EXPECT_EQ(next, kRows - 1 + 3);
  WorksheetReopen(sheet, name_);
  // Starts at 9000 and not at `next` (9002), so the rows run on without a gap and each row number
  // equals the value in its cells.
  sheet.WorksheetRow = static_cast<int16_t>(kRows);
  for (int row = kRows; row < 2 * kRows; ++row) AddLineCells(sheet, line(row));
  WorksheetClose(sheet);
  std::vector<Rec> recs = Decode(ReadAll(name_));
  ASSERT_EQ(recs.size(), 3u * 2 * kRows + 1);
  for (int row = 0; row < 2 * kRows; ++row) {
    const Rec* r = &recs[3 * static_cast<std::size_t>(row)];
    SCOPED_TRACE(row);
    EXPECT_EQ(r[0].opcode, kOpInteger);
    EXPECT_EQ(r[0].number, row);
    EXPECT_EQ(r[1].opcode, kOpNumber);
    // An exact comparison works because halves of this size have an exact double.
    EXPECT_EQ(r[1].number, row + 0.5);
    EXPECT_EQ(r[2].text, "\"r" + std::to_string(row));
    EXPECT_EQ(r[2].row, row);
    // One bad record would shift those after it, so the loop stops instead of reporting thousands
    // of failures.
    if (HasFailure()) break;
  }
  EXPECT_EQ(recs.back().opcode, kOpEof);
}

// A write that fails is an I/O failure naming the sheet, whether it happens while
// cells are added (the buffer filled up) or when the sheet is closed.
TEST_F(WorksheetTest, FailedWritesAreIoFailures) {
  struct Case {
    const char* what;
    int lines;
    bool fails_while_adding;
  };
  const Case cases[] = {
      {"a few cells: at close", 3, false},
      {"more than a buffer: while adding", 20000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Worksheet sheet;
    WorksheetCreate(sheet, name_);
    // Set after creation, so the file exists and only writes to it fail, with EFBIG. The BOF
    // record is still in the buffer then.
    platform::FileSizeLimit limit(0);
    RunEnd end = Ends([&] {
      for (int i = 0; i < c.lines; ++i) AddLineCells(sheet, Plain("label 12"));
    });
    if (!c.fails_while_adding) {
      // Adding went through, which shows that the cells were only buffered and that the failure
      // belongs to the close.
      EXPECT_EQ(end.exit_code, -1);
      end = Ends([&] { WorksheetClose(sheet); });
    }
    EXPECT_EQ(end.exit_code, EFBIG);
    EXPECT_EQ(end.lines, std::vector<std::string>{IoFailureText(EFBIG, name_)});
  }
}

}  // namespace
}  // namespace veskor
