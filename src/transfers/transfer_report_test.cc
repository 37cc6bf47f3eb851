// Tests of the TRANSFER RECORD LOG, the closing summary and the printed error log:
// the report and error log files are read back as written, line by line.
#include "transfers/transfer_report.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "report/laser_printer.h"
#include "transfers/transfer_test_support.h"

namespace veskor {
namespace {

using Lines = std::vector<std::string>;

// One TRANS record as text. The members follow the order of the report line, with res255 before
// res1, while TransRows() of the test support lists RES1 first.
struct TransRow {
  const char* host;
  const char* in;
  const char* out;
  const char* bytes;
  const char* attach;
  const char* res0;
  const char* res255;
  const char* res1;
};

// Tests TransferRecordLog and ClosingSummary alone: the rows go straight into TRANS and the
// counters straight into run_, without reading a transfer file. Results are checked in the files
// on disk, so a test calls Finish or CloseReportOutputs before it reads HUB.TXT or HUB.ERR.
class TransferReportTest : public transfer_test::TransferRunTest {
 protected:
  void SetUp() override {
    transfer_test::TransferRunTest::SetUp();
    // TransferRecordLog needs an open TRANS table, and no transfer file is read here that would
    // open it.
    OpenTransferTable(*tables_, false);
    // Without this each Report() would prompt and wait for a key; WaitsForAKeyUnlessNoPause sets
    // it both ways itself.
    run_.opt.NoPause = true;
    run_.rd.HubHostName = "HUB";
    run_.out.OpenReportOutputs(run_.rd.HubHostName);
  }

  // The transfer report and the closing summary, as the run has them.
  void Report() {
    // The order matters: ClosingSummary writes the last lines of the error log, prints that log
    // after the report page, and restores the colours.
    TransferRecordLog(run_.out, tables_->TRANS, run_.rd);
    ClosingSummary(run_.out, run_.rd);
  }

  // With PRN, printed to PRINTER.OUT without a prologue.
  void Print() {
    // The variables are set just around PrinterSetup and removed again, because the environment
    // belongs to the whole process and would carry over into later tests. The final 1 replaces a
    // value already set outside. Call this before Report(), which decides on printing as it runs.
    setenv("VESKOR_PRINTER", "PRINTER.OUT", 1);
    setenv("VESKOR_PROLOGUE", "NO-SUCH.PDF", 1);
    run_.opt.PrinterOutput = true;
    run_.out.PrinterSetup();
    unsetenv("VESKOR_PRINTER");
    unsetenv("VESKOR_PROLOGUE");
  }

  // Appends the rows in the order given, which need not be HOST order; the report walks the table
  // in HOST order.
  void AddTrans(const std::vector<TransRow>& rows) {
    kit::Table& t = tables_->TRANS;
    for (const TransRow& r : rows) {
      // Clears the record first, so that no value of the previous row can stay in it.
      t.Blank();
      t.FieldPut("HOST", r.host);
      t.FieldPut("INBOUND", r.in);
      t.FieldPut("OUTBOUND", r.out);
      t.FieldPut("BYTES", r.bytes);
      t.FieldPut("ATTACH", r.attach);
      t.FieldPut("RES0", r.res0);
      t.FieldPut("RES255", r.res255);
      t.FieldPut("RES1", r.res1);
      t.Append();
    }
  }

  // Binary mode keeps CR LF as it is on disk. A file that cannot be opened reads as an empty
  // string, so a missing file shows up as a failed comparison in the caller.
  static std::string ReadAll(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // The lines of a CR LF text file; every line must end with CR LF.
  static Lines FileLines(const std::string& name) {
    std::string text = ReadAll(name);
    Lines lines;
    std::size_t start = 0;
    // start always stands just after the last CR LF found. For "a\r\nb" it ends at 3 while the
    // size is 4, so the check below fails; an empty file gives no lines and passes.
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
      lines.push_back(text.substr(start, end - start));
    EXPECT_EQ(start, text.size()) << name << " does not end with CR LF";
    return lines;
  }

  // Closes the report files and returns [Hub].TXT and [Hub].ERR.
  void Finish(Lines& txt, Lines& err) {
    // The files are closed before they are read, so that everything written has reached the disk.
    run_.out.CloseReportOutputs();
    txt = FileLines("HUB.TXT");
    err = FileLines("HUB.ERR");
  }

  // The report lines from the column heading to the closing rule.
  static Lines TableLines(const Lines& txt) {
    // If the heading is not found, first is txt.end() and the result is empty, which fails the
    // comparison in the test.
    auto first =
        std::find(txt.begin(), txt.end(), "Host       #In    #Out    Bytes       #Attach  #OK    #Fail  #Part.");
    Lines out;
    for (auto it = first; it != txt.end(); ++it) {
      out.push_back(*it);
      // Matches only at position 0. The line after the totals is taken too, since it is the
      // closing rule.
      if (it->rfind("TOTALS", 0) == 0) {
        if (std::next(it) != txt.end()) out.push_back(*std::next(it));
        break;
      }
    }
    return out;
  }
};

// The rules are emitted with "~ 8=" or "~ 8-" in front, but the text file holds the dashes alone,
// so both kinds compare equal to this.
const std::string kDashes(67, '-');

TEST_F(TransferReportTest, HostLinesAndTotals) {
  // ZULU is added first but must be reported second. Its blank fields must print as 0, and the "x"
  // must show in the host line as it stands.
  AddTrans({{"ZULU", "3", "", "1200", "", "3", "", ""}, {"ALPHA", "2", "5", "999999999999", "1", "6", "1", "x"}});
  Report();
  Lines txt, err;
  Finish(txt, err);
  EXPECT_EQ(TableLines(txt), (Lines{"Host       #In    #Out    Bytes       #Attach  #OK    #Fail  #Part.", kDashes,
                                    "ALPHA     |     2|     5|999999999999|       1|     6|     1|     x",
                                    "ZULU      |     3|     0|        1200|       0|     3|     0|     0", kDashes,
                                    // Totals are 64-bit: 999999999999 counts; "x" is no number and adds
                                    // nothing. The wider total shifts the rest of the line.
                                    "TOTALS    |     5|     5|1000000001199|       1|     9|     1|     0", kDashes}));
  // The "%!" in front of these lines when they are emitted must not reach the text file. The
  // search wants all six lines one after the other.
  const Lines notes = {"This report shows the appearance and disappearance of messages",
                       "at a host.",
                       "Owing to the difficulties of RELIABLY tracking MHS generated",
                       "\"Unique\" Session IDs, this report MAY NOT be completely accurate",
                       "and should be used as a guideline only.",
                       " "};
  auto at = std::search(txt.begin(), txt.end(), notes.begin(), notes.end());
  EXPECT_NE(at, txt.end());
  // Title and underline are both 19 characters long, so both get the same indent of 29.
  EXPECT_NE(std::find(txt.begin(), txt.end(), std::string(29, ' ') + "TRANSFER RECORD LOG"), txt.end());
  EXPECT_NE(std::find(txt.begin(), txt.end(), std::string(29, ' ') + "~~~~~~~~ ~~~~~~ ~~~"), txt.end());
}

TEST_F(TransferReportTest, SevenDigitTotalShiftsTheRestOfTheLine) {
  // 999999 + 1 = 1000000 has seven digits in a column of six: the total is neither cut nor
  // replaced, and the columns after it move right by one.
  AddTrans({{"A", "999999", "1", "", "", "", "", ""}, {"B", "1", "", "", "", "", "", ""}});
  Report();
  Lines txt, err;
  Finish(txt, err);
  Lines table = TableLines(txt);
  // Guards the index below: size() - 2 would wrap around on a shorter table. The last line is the
  // closing rule, so the totals are the one before it.
  ASSERT_GE(table.size(), 2u);
  EXPECT_EQ(table[table.size() - 2], "TOTALS    |1000000|     1|           0|       0|     0|     0|     0");
}

TEST_F(TransferReportTest, EmptyTransGivesZeroTotals) {
  // With no rows the loop over TRANS never runs, so the opening rule and the rule above the totals
  // stand next to each other.
  Report();
  Lines txt, err;
  Finish(txt, err);
  EXPECT_EQ(TableLines(txt),
            (Lines{"Host       #In    #Out    Bytes       #Attach  #OK    #Fail  #Part.", kDashes, kDashes,
                   "TOTALS    |     0|     0|           0|       0|     0|     0|     0", kDashes}));
}

// A start state of the error log and what ClosingSummary must make of it. errors_emitted is true
// when either input reports errors, because session errors alone also set ErrorsLogged.
struct ClosingCase {
  const char* name;
  int32_t session_errors;
  bool logged_before;
  Lines err;            // the whole error log (it starts with "EARLIER" when logged_before)
  bool errors_emitted;  // the two "ERRORS ..." report lines
};

// GoogleTest finds this by argument-dependent lookup and shows the case name in messages instead
// of the raw bytes of the struct.
void PrintTo(const ClosingCase& c, std::ostream* os) { *os << c.name; }

// Must equal the line that ErrorRule() gives, which ends the session-error note.
const std::string kRule(58, '\xC4');

const ClosingCase kClosingCases[] = {
    {"NothingLogged", 0, false, {"VESKOR ERROR FILE: No errors detected."}, false},
    {"TwoSessionErrors",
     2,
     false,
     {"2 SESSION ERRORS DETECTED.", "These errors are usually related to VERY long session",
      "times and are probably MHS internal calculation errors.", kRule},
     true},
    {"ErrorsLoggedEarlier", 0, true, {"EARLIER", kRule}, true},
    {"BothKinds",
     12,
     true,
     {"EARLIER", kRule, "12 SESSION ERRORS DETECTED.", "These errors are usually related to VERY long session",
      "times and are probably MHS internal calculation errors.", kRule},
     true},
};

class TransferClosingCases : public TransferReportTest, public ::testing::WithParamInterface<ClosingCase> {};

TEST_P(TransferClosingCases, FinishesTheErrorLogAndNamesTheFiles) {
  const ClosingCase& c = GetParam();
  run_.rd.SessionErrors = c.session_errors;
  if (c.logged_before) {
    run_.out.ErrorLogLine("EARLIER");
    run_.out.ErrorLogLine(kRule);
    // ClosingSummary goes by this flag and not by the content of the log; without it the no-errors
    // line would follow "EARLIER".
    run_.rd.ErrorsLogged = true;
  }
  Report();
  Lines txt, err;
  Finish(txt, err);
  EXPECT_EQ(err, c.err);
  // In TwoSessionErrors the flag starts false, so this checks that ClosingSummary itself sets it.
  EXPECT_EQ(run_.rd.ErrorsLogged, c.errors_emitted);

  Lines tail = {"Report output saved in HUB.TXT and HUB.WK1.", " ", " ",
                "VESKOR - statistics and reports for MHS 1.5 hubs", ". "};
  // The two error lines come before the line naming the saved files, hence the insertion at the
  // front.
  if (c.errors_emitted)
    tail.insert(tail.begin(), {"ERRORS have been detected !", "ERRORS written to the error log file HUB.ERR."});
  // Without this a short file would make txt.end() - tail.size() point before the beginning.
  ASSERT_GE(txt.size(), tail.size());
  EXPECT_EQ(Lines(txt.end() - tail.size(), txt.end()), tail);
  // Without PRN the error log is never printed.
  EXPECT_EQ(Console().find("printing ERROR LOG FILE"), std::string::npos);
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Transfers, TransferClosingCases, ::testing::ValuesIn(kClosingCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TransferReportTest, ClosingLinesNameTheFilesAsWrittenOnDisk) {
  // A hub name that is no safe file name: the report files were written under a
  // safe stem, and the closing lines must lead the user to those files.
  run_.out.CloseReportOutputs();
  // HubHostName keeps this value; only the names in files() are changed, so a closing line built
  // from HubHostName would name the wrong file.
  run_.rd.HubHostName = "../H/UB";
  run_.out.OpenReportOutputs(run_.rd.HubHostName);
  ASSERT_EQ(run_.out.files().TextName, ".._H_UB.TXT");
  // The error log is printed only when errors were logged, and one session error is enough for
  // that.
  run_.rd.SessionErrors = 1;
  Print();

  Report();
  run_.out.CloseReportOutputs();
  const Lines txt = FileLines(".._H_UB.TXT");
  EXPECT_NE(std::find(txt.begin(), txt.end(), "ERRORS written to the error log file .._H_UB.ERR."), txt.end());
  EXPECT_NE(std::find(txt.begin(), txt.end(), "Report output saved in .._H_UB.TXT and .._H_UB.WK1."), txt.end());
  EXPECT_NE(ReadAll("PRINTER.OUT").find("recorded in the file .._H_UB.ERR.)"), std::string::npos);
}

TEST_F(TransferReportTest, WaitsForAKeyUnlessNoPause) {
  for (bool no_pause : {true, false}) {
    SCOPED_TRACE(no_pause);
    // Cleared for each round, so that a prompt from an earlier round cannot be found again.
    console_.ClearOutput();
    // KeyWaits() counts on over both rounds, so the test compares the difference.
    const int waits = console_.KeyWaits();
    run_.opt.NoPause = no_pause;
    Report();
    const bool prompted = Console().find("Report complete ... press any key to continue") != std::string::npos;
    EXPECT_EQ(prompted, !no_pause);
    EXPECT_EQ(console_.KeyWaits() - waits, no_pause ? 0 : 1);
  }
}

TEST_F(TransferReportTest, PrintsTheWholeErrorLogWithPrn) {
  Print();
  run_.rd.SessionErrors = 1;
  // Logged before Report(), so it must be printed ahead of the session-error note, which
  // ClosingSummary adds before it prints the log.
  run_.out.ErrorLogLine("POSSIBLE HUB HANG (OR V. LARGE TRANSFER):");
  run_.rd.ErrorsLogged = true;

  Report();
  EXPECT_NE(Console().find("Please wait ... printing ERROR LOG FILE\n"), std::string::npos);
  const std::string printed = ReadAll("PRINTER.OUT");
  // The error log comes after the report page, in its own titled page, in file order.
  const std::vector<std::string> in_order = {"TRANSFER RECORD LOG",
                                             "ERROR LOG FILE",
                                             "VESKOR has recorded the following ERRORS, which are",
                                             "recorded in the file HUB.ERR.)",
                                             "POSSIBLE HUB HANG (OR V. LARGE TRANSFER):",
                                             "1 SESSION ERRORS DETECTED.",
                                             "times and are probably MHS internal calculation errors.",
                                             kRule};
  // Each search begins behind the previous match, so a text that is present but too early in the
  // printout fails.
  std::size_t at = 0;
  for (const std::string& text : in_order) {
    std::size_t found = printed.find(text, at);
    ASSERT_NE(found, std::string::npos) << text;
    at = found + text.size();
  }
  EXPECT_EQ(printed.find("No errors detected"), std::string::npos);
  EXPECT_EQ(run_.out.printer().PageNumber, 3);  // the report page and the error log page
}

}  // namespace
}  // namespace veskor
