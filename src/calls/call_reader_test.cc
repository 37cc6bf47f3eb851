// Tests of the call record phase: SessionValid and ReadCallFile on small call record files (CALL, SESSION and HUBS
// rows, the hang and serial-change reports in the error log, the console messages for bad lines).
#include "calls/call_reader.h"

#include "calls/call_test_support.h"

namespace veskor {
namespace {

using testing::Call;
using testing::CallLine;
using testing::kCallHeader;

const std::string kRule(58, '\xC4');

// A CALL row as CallRows gives it: the host, then SESS_VER, ORIGINATE, ANSWER,
// TOT_DURAT, IN_DURAT, OUT_DURAT, CON_TYPE, RES0, RES1, RES2, RES127, RES255, SPEED.
std::string Row(const std::string& host, std::initializer_list<const char*> fields) {
  std::string row = host + " ";
  bool first = true;
  for (const char* f : fields) {
    row += (first ? "" : "/") + std::string(f);
    first = false;
  }
  return row;
}

TEST(SessionValid, Cases) {
  struct Case {
    const char *total, *out, *in;
    bool want;
  } cases[] = {
      {"100", "40", "60", true},
      {"1100", "50", "50", true},
      {"1101", "50", "50", false},
      {"50", "40", "20", false},
      {"0", "0", "0", true},
      {"1000", "0", "0", true},
      {"1001", "0", "0", false},
      {"-1", "0", "0", false},
      {"-5", "-5", "0", true},
      {"1a", "0", "0", false},
      {"100", "", "0", false},
      {"100", "0", "x", false},
      {" 100", "+40", "60", true},
      {"100 ", "40", "60", false},
      // Extremes must not overflow into a valid difference.
      {"2147483647", "-2147483648", "-2147483648", false},
      {"-2147483648", "2147483647", "2147483647", false},
      {"2147483648", "0", "0", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SessionValid(c.total, c.out, c.in), c.want) << c.total << "," << c.out << "," << c.in;
}

using CallReaderTest = testing::CallRunTest;

TEST_F(CallReaderTest, CallSessionAndHubsRows) {
  ReadCalls(
      // A session error first: no times, SESS_ERR, no HUBS row.
      Call("04/01/93", "600", "A", "S1", "ALPHA", "11", "1101", "50", "50", "1", "0", "1", "2400") +
      // The same host valid: the three stored times are blank, so three bells.
      Call("04/01/93", "620", "A", "S2", "ALPHA", "11", "100", "40", "50", "2", "2", "2", "9600") +
      Call("05/01/93", "700", "O", "S3", "ALPHA", "11", "30", "10", "5", "4", "127", "2", "14400") +
      // "127 " is not "127": no result counter.
      Call("05/01/93", "710", "O", "S4", "BETA", "", "10", "0", "0", "3", "127 ") +
      Call("05/01/93", "720", "I", "S5", "BETA", "", "10", "0", "0", "3", "255") +
      // An empty host becomes N/A; result 1.
      Call("06/01/93", "730", "O", "S6", "", "", "10", "0", "0", "0", "1"));

  EXPECT_EQ(CallRows(), (std::vector<std::string>{
                            Row("ALPHA", {"2", "1", "2", "130", "55", "50", "1", "1", "", "1", "1", "", "14400"}),
                            Row("BETA", {"2", "1", "1", "20", "0", "0", "3", "", "", "", "", "1", "9600"}),
                            Row("N/A", {"2", "1", "", "10", "0", "0", "0", "", "1", "", "", "", "9600"}),
                        }));
  EXPECT_EQ(SessionRows(), (std::vector<std::string>{
                               "ALPHA     |S1              |!| |00930104",
                               "ALPHA     |S2              | | |00930104",
                               "ALPHA     |S3              | | |00930105",
                               "BETA      |S4              | | |00930105",
                               "BETA      |S5              | | |00930105",
                               "N/A       |S6              | | |00930106",
                           }));
  EXPECT_EQ(HubsRows(), std::vector<std::string>{"ALPHA=11"});
  EXPECT_EQ(run_.rd.SessionErrors, 1);
  EXPECT_EQ(run_.rd.PeriodStartDate, "04/01/93");
  EXPECT_EQ(run_.rd.PeriodStartTime, "10:00");
  EXPECT_EQ(run_.rd.PeriodEndDate, "06/01/93");
  EXPECT_EQ(run_.rd.PeriodEndTime, "12:10");
  EXPECT_FALSE(run_.rd.ErrorsLogged);
  EXPECT_EQ(Console(),
            "Call Record Log File [HUB.C00]\nHOST    : HUB  (Serial No. 1234)\nAs From : Monday 04/01/93 at 08:00\n" +
                std::string(79, '\xC4') + "\nWait... Opening Data Files\n" + std::string(79, '\xC4') +
                "\nReading call file - please be patient"
                "Call from : ALPHA on 04/01/93\n"
                "Call from : ALPHA on 04/01/93\n\a\a\a"
                "Call from : ALPHA on 05/01/93\n"
                "Call from : BETA on 05/01/93\n"
                "Call from : BETA on 05/01/93\n"
                "Call from : N/A on 06/01/93\n");
  EXPECT_EQ(ErrorLogText(), "");
  EXPECT_EQ(console_.TextAttr(), 0x07);  // colours restored
}

// A host's calls after its row was found or made are counted at once at the end of
// the pass: the rows come out as counting each call in turn leaves them, with the
// last call's version and speed, and a call with a negative time (a sum that may
// fall) counted in its turn after the counts before it.
TEST_F(CallReaderTest, LaterCallsOfAHostCountAsInTurn) {
  ReadCalls(Call("04/01/93", "600", "O", "G1", "GAMMA", "", "100", "40", "50", "1", "0", "1", "2400") +
            Call("04/01/93", "601", "O", "D1", "DELTA", "", "10", "0", "0", "3", "0") +
            Call("04/01/93", "602", "A", "G2", "GAMMA", "", "200", "80", "100", "1", "1", "1", "4800") +
            Call("04/01/93", "603", "O", "D2", "DELTA", "", "10", "0", "0", "3", "0") +
            // A session error: counted, no times.
            Call("04/01/93", "604", "A", "G3", "GAMMA", "", "1101", "50", "50", "1", "2", "3", "9600") +
            Call("04/01/93", "605", "O", "D3", "DELTA", "", "1101", "50", "50", "2", "2", "7", "300") +
            Call("05/01/93", "606", "O", "G4", "GAMMA", "", "30", "10", "5", "2", "127", "3", "14400") +
            Call("05/01/93", "607", "A", "G5", "GAMMA", "", "1", "0", "0", "1", "255", "4", "19200") +
            Call("05/01/93", "608", "O", "G6", "GAMMA", "", "10", "-5", "10", "1", "0", "5", "2400") +
            Call("06/01/93", "609", "A", "G7", "GAMMA", "", "20", "5", "5", "1", "1", "6", "28800"));
  EXPECT_EQ(CallRows(), (std::vector<std::string>{
                            Row("DELTA", {"7", "3", "", "20", "0", "0", "3", "2", "", "1", "", "", "300"}),
                            Row("GAMMA", {"6", "3", "4", "361", "170", "130", "1", "2", "2", "1", "1", "1", "28800"}),
                        }));
  EXPECT_EQ(Console().find('\a'), std::string::npos);  // every sum a number when added to
  EXPECT_TRUE(kit_errors_.seen.empty());
}

// A sum that outgrows its field widens it, even when a later call takes it back
// below: OUT_DURAT (8 wide) passes 99999999 and falls again.
TEST_F(CallReaderTest, SumWidenedOnTheWayStaysWide) {
  ReadCalls(Call("04/01/93", "600", "O", "S1", "EPSILON", "", "99999999", "99999999", "0", "1", "0") +
            Call("04/01/93", "601", "O", "S2", "EPSILON", "", "0", "0", "0", "1", "0") +
            Call("04/01/93", "602", "O", "S3", "EPSILON", "", "1", "1", "0", "1", "0") +
            Call("04/01/93", "603", "O", "S4", "EPSILON", "", "10", "-5", "10", "1", "0"));
  EXPECT_EQ(CallRows(), std::vector<std::string>{Row("EPSILON", {"2", "4", "", "100000010", "10", "99999995", "1", "4",
                                                                 "", "", "", "", "9600"})});
  EXPECT_EQ(tables_->CALL.Field("OUT_DURAT").width, 9);
}

TEST_F(CallReaderTest, ReportWindow) {
  run_.opt.StartDay = DateToDay("04/01/93", false);
  run_.opt.EndDay = DateToDay("05/01/93", false);
  ReadCalls(Call("03/01/93", "600", "O", "S1", "EARLY", "1", "10", "0", "0", "1", "0") +
            Call("04/01/93", "610", "O", "S2", "INSIDE", "1", "10", "0", "0", "1", "0") +
            Call("05/01/93", "620", "O", "S3", "INSIDE", "1", "10", "0", "0", "1", "0") +
            Call("06/01/93", "630", "O", "S4", "LATE", "1", "10", "0", "0", "1", "0") +
            Call("05/01/93", "640", "O", "S5", "NOTREAD", "1", "10", "0", "0", "1", "0"));
  EXPECT_EQ(CallRows(),
            std::vector<std::string>{Row("INSIDE", {"2", "2", "", "20", "0", "0", "1", "2", "", "", "", "", "9600"})});
  EXPECT_EQ(SessionRows().size(), 2u);
  std::string console = Console();
  EXPECT_NE(console.find("patientDate :03/01/93 rejected\nCall from : INSIDE on 04/01/93\n"
                         "Call from : INSIDE on 05/01/93\nDate :06/01/93 rejected\n"),
            std::string::npos)
      << console;
  EXPECT_EQ(console.find("NOTREAD"), std::string::npos);
  EXPECT_EQ(run_.rd.PeriodStartTime, "10:10");
  EXPECT_EQ(run_.rd.PeriodEndTime, "10:20");
}

TEST_F(CallReaderTest, FirstCallAfterTheWindowStopsAtOnce) {
  ReadCalls(Call("01/02/93", "600", "O", "S1", "LATE", "1", "10", "0", "0", "1", "0") +
            Call("02/01/93", "600", "O", "S2", "NOTREAD", "1", "10", "0", "0", "1", "0"));
  EXPECT_TRUE(CallRows().empty());
  EXPECT_TRUE(SessionRows().empty());
  EXPECT_EQ(run_.rd.PeriodStartDate, "");
  EXPECT_EQ(run_.rd.PeriodEndTime, "");
  EXPECT_TRUE(Console().ends_with("patientDate :01/02/93 rejected\n")) << Console();
}

TEST_F(CallReaderTest, EveryLineHasTheDayOfItsOwnDate) {
  // An empty date is a day too (no valid one), also on the first line.
  const int32_t no_date = DateToDay("", false);
  ReadCalls(Call("", "600", "O", "S1", "EMPTY", "1", "10", "0", "0", "1", "0"));
  EXPECT_EQ(run_.rd.RecordDay, no_date);
  EXPECT_TRUE(Console().ends_with("patientDate : rejected\n")) << Console();
  Reset();
  ReadCalls(Call("04/01/93", "600", "O", "S1", "DATED", "1", "10", "0", "0", "1", "0") +
            Call("", "610", "O", "S2", "EMPTY", "1", "10", "0", "0", "1", "0"));
  EXPECT_EQ(run_.rd.RecordDay, no_date);
  EXPECT_EQ(SessionRows(), (std::vector<std::string>{"DATED     |S1              | | |00930104"}));
}

TEST_F(CallReaderTest, KeptSessionTableWithOrWithoutDate) {
  // Under APPEND a kept SESSION.DBF is written as it is: the calls' dates go into its
  // DATE field, and a table without one reports each date as a date field (625).
  using F = kit::FieldSpec;
  struct Case {
    const char* name;
    bool has_date;
    std::vector<std::pair<int, std::string>> errors;
    std::vector<std::string> rows;  // "HOST|ID|DATE", DATE only when the table has it
  };
  const Case cases[] = {
      {"with DATE", true, {}, {"ALPHA     |S1              |00930104", "ALPHA     |S2              |00930105"}},
      {"without DATE",
       false,
       {{625, "DATE"}, {625, "DATE"}},
       {"ALPHA     |S1              ", "ALPHA     |S2              "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    std::vector<F> fields = {F{"HOST", 'C', 10, 0}, F{"ID", 'C', 16, 0}, F{"SESS_ERR", 'C', 1, 0},
                             F{"VALID", 'C', 1, 0}};
    if (c.has_date) fields.push_back(F{"DATE", 'D', 8, 0});
    ASSERT_TRUE(kit::CreateTable("SESSION", fields, kit_errors_));
    run_.opt.AppendMode = true;
    ReadCalls(Call("04/01/93", "600", "O", "S1", "ALPHA", "1", "10", "0", "0", "1", "0") +
              Call("05/01/93", "610", "O", "S2", "ALPHA", "1", "10", "0", "0", "1", "0"));
    EXPECT_EQ(kit_errors_.seen, c.errors);
    kit_errors_.Clear();
    std::vector<std::string> rows;
    kit::Table& t = tables_->SESSION;
    for (long r = 1; r <= t.RecordCount(); ++r) {
      t.Go(r);
      rows.push_back(t.FieldGet("HOST") + "|" + t.FieldGet("ID") + (c.has_date ? "|" + t.FieldGet("DATE") : ""));
    }
    EXPECT_EQ(rows, c.rows);
  }
}

TEST_F(CallReaderTest, HeaderOnly) {
  ReadCalls("");
  EXPECT_TRUE(Console().ends_with("patient\aERROR: parsing line ().\aERROR: incorrect line in Call Record file\n"))
      << Console();
  EXPECT_TRUE(CallRows().empty());
  EXPECT_TRUE(SessionRows().empty());
  EXPECT_TRUE(HubsRows().empty());
}

TEST_F(CallReaderTest, LineWithoutCommaAfterACallIsIncorrect) {
  // Field 1 starts empty on every line: the "1" of the call before must not carry over.
  ReadCalls(Call("04/01/93", "600", "O", "S1", "HOSTA", "", "10", "0", "0", "1", "0") + "JUNK\r\n");
  EXPECT_TRUE(
      Console().ends_with("Call from : HOSTA on 04/01/93\n"
                          "\aERROR: parsing line (JUNK).\aERROR: incorrect line in Call Record file\nJUNK"))
      << Console();
  EXPECT_EQ(CallRows(),
            std::vector<std::string>{Row("HOSTA", {"2", "1", "", "10", "0", "0", "1", "1", "", "", "", "", "9600"})});
  EXPECT_EQ(SessionRows().size(), 1u);
}

TEST_F(CallReaderTest, MissingFileAborts) {
  try {
    ReadCallFile(run_.opt, *tables_, run_.out, run_.rd);
    ADD_FAILURE() << "no abort";
  } catch (const RunEnd& end) {
    EXPECT_EQ(end.exit_code, kExitEarlyEnd);
    EXPECT_EQ(end.lines, std::vector<std::string>{"ERROR: file HUB.C00 (Call Records) not found ... aborting."});
  }
  EXPECT_EQ(Console(), "");
}

TEST_F(CallReaderTest, InvalidHeaderAborts) {
  try {
    ReadCalls(Call("04/01/93", "600", "O", "S1", "A", "1", "10", "0", "0", "1", "0"),
              "1,HUB.C00,HUB,1234,2,04/01/93,480\r\n");
    ADD_FAILURE() << "no abort";
  } catch (const RunEnd& end) {
    EXPECT_EQ(end.exit_code, kExitEarlyEnd);
    EXPECT_EQ(end.lines, std::vector<std::string>{"ERROR: file MHS Log File is invalid ... aborting."});
  }
  EXPECT_FALSE(std::filesystem::exists("HUB.TXT"));
}

std::string HangReport(const std::string& host, const std::string& date, const std::string& time, int minutes) {
  return "POSSIBLE HUB HANG (OR V. LARGE TRANSFER):\r\nafter call to/from " + host + " on " + date + " at " + time +
         "\r\nElapsed time was: " + std::to_string(minutes) + " mins.\r\n" + kRule + "\r\n";
}

TEST_F(CallReaderTest, HangCheck) {
  struct Line {
    const char *date, *time, *host, *con_type;
  };
  struct Case {
    const char* name;
    std::vector<Line> lines;
    std::string want;
  } cases[] = {
      {"61 minutes",
       {{"04/01/93", "600", "A", "3"}, {"04/01/93", "661", "B", "1"}},
       HangReport("A", "04/01/93", "10:00", 61)},
      {"60 minutes", {{"04/01/93", "600", "A", "3"}, {"04/01/93", "660", "B", "1"}}, ""},
      {"backwards",
       {{"04/01/93", "600", "A", "3"}, {"04/01/93", "500", "B", "1"}},
       HangReport("A", "04/01/93", "10:00", 100)},
      {"across midnight", {{"04/01/93", "1410", "A", "3"}, {"05/01/93", "30", "B", "1"}}, ""},
      // The midnight exemption needs a call after 23:00 (above 1380) and one before 00:59.
      {"midnight limits", {{"04/01/93", "1381", "A", "3"}, {"05/01/93", "58", "B", "1"}}, ""},
      {"23:00 is not after 23:00",
       {{"04/01/93", "1380", "A", "3"}, {"05/01/93", "58", "B", "1"}},
       HangReport("A", "04/01/93", "23:00", 1322)},
      {"00:59 is not before 00:59",
       {{"04/01/93", "1381", "A", "3"}, {"05/01/93", "59", "B", "1"}},
       HangReport("A", "04/01/93", "23:01", 1322)},
      // The first day of the window is inside it.
      {"first day of the window",
       {{"01/01/93", "600", "A", "3"}, {"01/01/93", "700", "B", "1"}},
       HangReport("A", "01/01/93", "10:00", 100)},
      {"22:00 to 01:00",
       {{"04/01/93", "1320", "A", "3"}, {"05/01/93", "60", "B", "1"}},
       HangReport("A", "04/01/93", "22:00", 1260)},
      {"next day same time", {{"04/01/93", "600", "A", "3"}, {"05/01/93", "630", "B", "1"}}, ""},
      {"before the first type 3 line",
       {{"04/01/93", "100", "A", "1"},
        {"04/01/93", "900", "B", "1"},
        {"04/01/93", "910", "C", "3"},
        {"04/01/93", "930", "D", "1"},
        {"04/01/93", "1000", "E", "1"}},
       HangReport("D", "04/01/93", "15:30", 70)},
      // Lines before the window are not checked but still become the previous call.
      {"outside the window",
       {{"31/12/92", "600", "A", "3"}, {"31/12/92", "700", "B", "1"}, {"04/01/93", "780", "C", "1"}},
       HangReport("B", "31/12/92", "11:40", 80)},
      // The previous host is taken before an empty host becomes N/A.
      {"empty host",
       {{"04/01/93", "600", "", "3"}, {"04/01/93", "700", "B", "1"}},
       HangReport("", "04/01/93", "10:00", 100)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string body;
    for (const Line& l : c.lines) body += Call(l.date, l.time, "O", "S", l.host, "", "10", "0", "0", l.con_type, "0");
    Reset();
    ReadCalls(body);
    EXPECT_EQ(ErrorLogText(), c.want);
    EXPECT_EQ(run_.rd.ErrorsLogged, !c.want.empty());
  }
}

TEST_F(CallReaderTest, SerialNumberChanges) {
  ReadCalls(Call("04/01/93", "600", "O", "S1", "HOSTA", "123", "10", "0", "0", "1", "0") +
            Call("04/01/93", "610", "O", "S2", "HOSTA", "123", "10", "0", "0", "1", "0") +
            // A session error is not checked.
            Call("04/01/93", "620", "O", "S3", "HOSTA", "999", "2000", "0", "0", "1", "0") +
            // An empty serial number is not checked.
            Call("04/01/93", "630", "O", "S4", "HOSTA", "", "10", "0", "0", "1", "0") +
            Call("05/01/93", "640", "O", "S5", "HOSTA", "124", "10", "0", "0", "1", "0") +
            Call("05/01/93", "650", "O", "S6", "HOSTA", "124", "10", "0", "0", "1", "0") +
            // Longer than SERIAL_NO (12): stored cut, so reported on every valid call.
            Call("05/01/93", "660", "O", "S7", "HOSTB", "1234567890123", "10", "0", "0", "1", "0") +
            Call("05/01/93", "670", "O", "S8", "HOSTB", "1234567890123", "10", "0", "0", "1", "0"));
  EXPECT_EQ(HubsRows(), (std::vector<std::string>{"HOSTA=124", "HOSTB=123456789012"}));
  EXPECT_EQ(ErrorLogText(),
            "HUB SERIAL NO. CHANGE DETECTED FOR:\r\nHOSTA on 05/01/93 at 10:40 was 123 now is 124.\r\n"
            "The Session ID was S5.\r\n" +
                kRule + "\r\n" +
                "HUB SERIAL NO. CHANGE DETECTED FOR:\r\nHOSTB on 05/01/93 at 11:10 was 123456789012 now is "
                "1234567890123.\r\nThe Session ID was S8.\r\n" +
                kRule + "\r\n");
  EXPECT_TRUE(run_.rd.ErrorsLogged);
}

TEST_F(CallReaderTest, SerialNumberOfHostsSharingOneHubsRow) {
  // Both names cut to the 10 characters of HOST give one HUBS row, whose serial
  // number either of them may change.
  auto call = [](const char* id, const char* host, const char* serial) {
    return Call("04/01/93", "600", "O", id, host, serial, "10", "0", "0", "1", "0");
  };
  ReadCalls(call("S1", "HOSTNAMELONG1", "111") + call("S2", "HOSTNAMELONG2", "111") +
            call("S3", "HOSTNAMELONG1", "111") + call("S4", "HOSTNAMELONG2", "222") +
            call("S5", "HOSTNAMELONG1", "111") + call("S6", "HOSTNAMELONG1", "111"));
  EXPECT_EQ(HubsRows(), (std::vector<std::string>{"HOSTNAMELO=111"}));
  EXPECT_EQ(ErrorLogText(),
            "HUB SERIAL NO. CHANGE DETECTED FOR:\r\nHOSTNAMELONG2 on 04/01/93 at 10:00 was 111 now is 222.\r\n"
            "The Session ID was S4.\r\n" +
                kRule + "\r\n" +
                "HUB SERIAL NO. CHANGE DETECTED FOR:\r\nHOSTNAMELONG1 on 04/01/93 at 10:00 was 222 now is 111.\r\n"
                "The Session ID was S5.\r\n" +
                kRule + "\r\n");
}

TEST_F(CallReaderTest, BadLines) {
  std::string long_line = "1,x,04/01/93,600,O,S9,LONG,,2,x,10,0,0,1,9600," + std::string(300, 'z') + "\r\n";
  ReadCalls("\r\n" + CallLine({"2", "x", "04/01/93"}) +
            // Too few commas: fields 7 to 15 repeat field 6, field 16 is the rest.
            "1,x,04/01/93,600,O,S1,HOSTB\r\n" +
            // Dates and times that are no numbers.
            Call("xx/01/93", "600", "O", "S2", "BADDATE", "", "10", "0", "0", "1", "0") +
            Call("04/01/93", "ab", "O", "S3", "BADTIME", "", "1x", "0", "0", "1", "0") +
            // Fields longer than the table fields are cut; the two hosts share one row.
            Call("04/01/93", "700", "O", "SESSIONID1234567890", "HOSTNAMELONG1", "", "10", "0", "0", "1234", "0", "123",
                 "1234567") +
            Call("04/01/93", "710", "I", "S4", "HOSTNAMELONG2", "", "10", "0", "0", "1", "0") +
            // 8-bit bytes in a host name are kept as they are.
            Call("04/01/93", "720", "O", "S5", "H\x81\xE9", "", "10", "0", "0", "1", "0") + long_line +
            Call("04/01/93", "730", "O", "S6", "AFTER", "", "10", "0", "0", "1", "0"));

  // Sorted here: the key order of bytes 80h and above is the kit's choice.
  std::vector<std::string> rows = CallRows();
  std::sort(rows.begin(), rows.end());
  std::vector<std::string> want_rows{
      Row("AFTER", {"2", "1", "", "10", "0", "0", "1", "1", "", "", "", "", "9600"}),
      Row("BADTIME", {"2", "1", "", "", "", "", "1", "1", "", "", "", "", "9600"}),
      Row("HOSTNAMELO", {"2", "1", "1", "20", "0", "0", "12", "2", "", "", "", "", "9600"}),
      Row("H\x81\xE9", {"2", "1", "", "10", "0", "0", "1", "1", "", "", "", "", "9600"}),
      Row("LONG", {"2", "1", "", "10", "0", "0", "1", "", "", "", "", "", "9600"}),
      Row("S1", {"S1", "1", "", "", "", "", "S1", "", "", "", "", "", "S1"}),
  };
  std::sort(want_rows.begin(), want_rows.end());
  EXPECT_EQ(rows, want_rows);
  std::vector<std::string> sessions = SessionRows();
  ASSERT_EQ(sessions.size(), 7u);
  EXPECT_EQ(sessions[0], "S1        |S1              |!| |00930104");
  EXPECT_EQ(sessions[2], "HOSTNAMELO|SESSIONID1234567| | |00930104");

  std::string parse_error = "\aERROR: parsing line (HOSTB).";
  std::string repeated;
  for (int i = 0; i < 9; ++i) repeated += parse_error;
  std::string want =
      "patient"
      "\aERROR: parsing line ().\aERROR: incorrect line in Call Record file\n"  // the empty line
      "\aERROR: incorrect line in Call Record file\nx,04/01/93" +
      repeated + "Call from : S1 on 04/01/93\n" +
      "Date :xx/01/93 rejected\n"
      "Call from : BADTIME on 04/01/93\n"
      "Call from : HOSTNAMELONG1 on 04/01/93\n"
      "Call from : HOSTNAMELONG2 on 04/01/93\n"
      "Call from : H\x81\xE9 on 04/01/93\n"
      "Call from : LONG on 04/01/93\n"
      "Call from : AFTER on 04/01/93\n";
  std::string console = Console();
  ASSERT_NE(console.find("patient"), std::string::npos);
  EXPECT_EQ(console.substr(console.find("patient")), want);
  EXPECT_EQ(run_.rd.SessionErrors, 2);
  EXPECT_EQ(run_.rd.PeriodStartTime, "10:00");
}

}  // namespace
}  // namespace veskor
