// Tests of the transfer record reader on small transfer files over SESSION rows the
// test adds: which SESSION row serves which line, what TRANS counts, and the console
// messages for lines that cannot be counted.
#include "transfers/transfer_reader.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "base/run_end.h"
#include "transfers/transfer_test_support.h"

namespace veskor {
namespace {

using transfer_test::SessionRow;
using transfer_test::TransferRunTest;
using Rows = std::vector<std::string>;

struct SessionCase {
  const char* name;
  std::vector<SessionRow> sessions;
  std::string lines;
  Rows trans;  // TransRows()
  Rows marks;  // SessionMarks()
  std::vector<std::string> console_has;
  std::vector<std::string> console_lacks;
};

void PrintTo(const SessionCase& c, std::ostream* os) { *os << c.name; }

const SessionCase kSessionCases[] = {
    {"FiveLinesOneIdShareOneLookup",
     {{"N1", "A", "05/01/93"}, {"N2", "A", "06/01/93"}},
     "3,A,x,10,I,100,0,0\r\n3,A,x,10,I,100,0,0\r\n3,A,x,10,O,100,0,0\r\n3,A,x,10,I,100,0,1\r\n"
     "3,A,x,10,I,100,3,255\r\n",
     {"N1 50/4/1/500/1/3/1/1"},
     {"N1=*", "N2= "},
     {"Working on N1        \n"},
     {"Skipping", "N2"}},
    {"RepeatedIdLooksUpTheNextUnusedRow",
     {{"N1", "A", "05/01/93"}, {"N2", "B", "05/01/93"}, {"N3", "A", "07/01/93"}},
     "3,A,x,1,I,10,0,0\r\n3,B,x,2,I,20,0,0\r\n3,A,x,3,I,30,0,0\r\n",
     {"N1 1/1//10/0/1//", "N2 2/1//20/0/1//", "N3 3/1//30/0/1//"},
     {"N1=*", "N3=*", "N2=*"},
     {},
     {"Skipping"}},
    {"RepeatedIdWithoutAnotherRowIsSkipped",
     {{"N1", "A", "05/01/93"}, {"N2", "B", "05/01/93"}},
     "3,A,x,1,I,10,0,0\r\n3,B,x,2,I,20,0,0\r\n3,A,x,3,I,30,0,0\r\n",
     {"N1 1/1//10/0/1//", "N2 2/1//20/0/1//"},
     {"N1=*", "N2=*"},
     {"Skipping A\n"},
     {}},
    {"RowOutsideTheWindowIsConsumedAndNeverUsed",
     {{"OLD", "A", "31/12/92"}, {"N1", "A", "05/01/93"}, {"LATE", "B", "01/02/93"}},
     "3,A,x,1,I,10,0,0\r\n3,B,x,2,I,20,0,0\r\n3,A,x,3,I,30,0,0\r\n",
     {"N1 1/1//10/0/1//"},
     {"OLD=*", "N1=*", "LATE=*"},
     {"Skipping B\n", "Skipping A\n"},
     {"Working on OLD", "Working on LATE"}},
    {"SessionErrorLeavesTheNewRowsTimeAndDirectionBlank",
     {{"N1", "A", "05/01/93", true}, {"N1", "B", "05/01/93"}},
     "3,A,x,10,I,100,2,0\r\n3,B,x,20,I,200,1,255\r\n",
     {"N1 20/1//300/1/1//1"},
     {"N1=*", "N1=*"},
     {"Working on N1        \n\a"},  // the blank DURATION rings the bell
     {}},
    {"ResultCodesAndDirectionsCompareExactly",
     {{"N1", "A", "05/01/93"}},
     "3,A,x,1,i,1,0,2\r\n3,A,x,1,I,1,0,0 \r\n3,A,x,1,O,1,0,255\r\n3,A,x,1,I,1,0,1,9\r\n"
     "3,A,x,1,I,1,0,01\r\n3,A,x,1,I,1,0,1\r\n",
     {"N1 6/4/2/6/0//1/1"},
     {"N1=*"},
     {},
     {}},
};

// Each case twice: over rows the run stored itself (known from memory: a row used is
// not marked in the file) and over rows SESSION held before it was watched (as a
// kept table gives: read and marked in the file). Both must count alike.
class TransferSessionCases : public TransferRunTest,
                             public ::testing::WithParamInterface<std::tuple<SessionCase, bool>> {};

TEST_P(TransferSessionCases, CountsEachLineUnderItsSessionsHost) {
  const auto& [c, known] = GetParam();
  AddSessions(c.sessions);
  if (!known) tables_->session_rows.Watch(tables_->SESSION);
  ReadTransfers(c.lines);
  EXPECT_EQ(TransRows(), c.trans);
  Rows marks = c.marks;
  if (known) {
    for (std::string& mark : marks) mark.back() = ' ';
  }
  EXPECT_EQ(SessionMarks(), marks);
  for (const std::string& text : c.console_has) EXPECT_NE(Console().find(text), std::string::npos) << text;
  for (const std::string& text : c.console_lacks) EXPECT_EQ(Console().find(text), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(Transfers, TransferSessionCases,
                         ::testing::Combine(::testing::ValuesIn(kSessionCases), ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "_Known" : "_Read");
                         });

TEST_F(TransferRunTest, FindSessionTakesFirstUnusedRowInsideTheWindow) {
  AddSessions({{"OLD", "SESSION-ID-00001", "31/12/92"},
               {"N1", "SESSION-ID-00001", "02/01/93"},
               {"N2", "SESSION-ID-00001", "03/01/93"},
               {"OTHER", "SESSION-ID-00002", "03/01/93"}});
  // A longer ID is cut to the 16 characters of the key.
  ASSERT_TRUE(FindSession(tables_->SESSION, run_.opt, "SESSION-ID-00001-and-more"));
  EXPECT_EQ(tables_->SESSION.FieldGet("HOST"), "N1        ");
  ASSERT_TRUE(FindSession(tables_->SESSION, run_.opt, "SESSION-ID-00001"));
  EXPECT_EQ(tables_->SESSION.FieldGet("HOST"), "N2        ");
  EXPECT_FALSE(FindSession(tables_->SESSION, run_.opt, "SESSION-ID-00001"));
  EXPECT_FALSE(FindSession(tables_->SESSION, run_.opt, "SESSION-ID-0000"));  // a prefix is another key
  EXPECT_EQ(SessionMarks(), (Rows{"OLD=*", "N1=*", "N2=*", "OTHER= "}));
}

class FindSessionWithMemory : public TransferRunTest, public ::testing::WithParamInterface<bool> {};

TEST_P(FindSessionWithMemory, GoesOnWhereTheLastLookupOfTheKeyStopped) {
  const bool known = GetParam();
  AddSessions({{"A1", "A", "02/01/93"},
               {"B1", "B", "31/12/92"},
               {"A2", "A", "15/02/93"},
               {"B2", "B", "03/01/93"},
               {"A3", "A", "04/01/93"},
               {"A4", "A", "05/01/93"},
               {"B3", "B", "06/01/93"}});
  // A3 was used before the pass began.
  kit::Table& session = tables_->SESSION;
  session.Go(5);
  session.FieldPut("VALID", "*");
  session.PutRec(5);
  struct Lookup {
    const char* id;
    const char* host;  // null: no row
  };
  const Lookup lookups[] = {{"A", "A1"},    {"B", "B2"},    {"A", "A4"},    {"B", "B3"},   {"A", nullptr},
                            {"B", nullptr}, {"A", nullptr}, {"C", nullptr}, {"C", nullptr}};
  SessionWalks walks(tables_->SESSION, known ? &tables_->session_rows : nullptr);
  for (const Lookup& l : lookups) {
    SCOPED_TRACE(std::string(l.id) + " for " + (l.host ? l.host : "none"));
    ASSERT_EQ(FindSession(tables_->SESSION, run_.opt, l.id, walks), l.host != nullptr);
    if (l.host) {
      EXPECT_EQ(Trim(std::string(walks.host)), l.host);
      if (!known) {
        EXPECT_EQ(Trim(session.FieldGet("HOST")), l.host);
      }
    }
  }
  // Rows known from memory are used by the walks' memory alone; A3's mark is its own.
  EXPECT_EQ(SessionMarks(), known ? (Rows{"A1= ", "A2= ", "A3=*", "A4= ", "B1= ", "B2= ", "B3= "})
                                  : (Rows{"A1=*", "A2=*", "A3=*", "A4=*", "B1=*", "B2=*", "B3=*"}));
}

INSTANTIATE_TEST_SUITE_P(Transfers, FindSessionWithMemory, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "Known" : "Read"); });

TEST_F(TransferRunTest, HeaderOnlyReadsOneEmptyLine) {
  ReadTransfers("");
  EXPECT_TRUE(TransRows().empty());
  EXPECT_NE(Console().find("\aERROR: parsing line ().\aERROR: incorrect line in Transfer Record file\n"),
            std::string::npos);
}

TEST_F(TransferRunTest, EmptyAndForeignLinesCountNothing) {
  AddSessions({{"N1", "A", "05/01/93"}});
  ReadTransfers("3,A,x,1,I,10,0,0\r\n\r\n4,A,x,1,I,10,0,0\r\n3,A,x,1,I,10,0,0\r\n\r\n");
  EXPECT_EQ(TransRows(), (Rows{"N1 2/2//20/0/2//"}));
  const std::string incorrect = "\aERROR: incorrect line in Transfer Record file\n";
  EXPECT_NE(Console().find("\aERROR: parsing line ()." + incorrect + "\a"), std::string::npos);
  EXPECT_NE(Console().find(incorrect + "A,x,1,I,10,0,0"), std::string::npos);
}

TEST_F(TransferRunTest, ShortLineKeepsThePreviousLinesFields) {
  AddSessions({{"N1", "A", "05/01/93"}});
  // Fields 4 to 7 of the second line keep 10, I, 100 and 0; field 8 is what is left.
  ReadTransfers("3,A,x,10,I,100,0,0\r\n3,A,x,20\r\n");
  EXPECT_EQ(TransRows(), (Rows{"N1 20/2//200/0/1//"}));
  const std::string parse = "\aERROR: parsing line (20).";
  EXPECT_NE(Console().find(parse + parse + parse + parse), std::string::npos);
}

TEST_F(TransferRunTest, IdWithoutSessionIsSkipped) {
  AddSessions({{"N1", "A", "05/01/93"}});
  ReadTransfers("3,Z,x,1,I,10,0,0\r\n3,Z,x,1,I,10,0,0\r\n3,A,x,1,I,10,0,0\r\n");
  EXPECT_EQ(TransRows(), (Rows{"N1 1/1//10/0/1//"}));
  const std::string& out = Console();
  const auto first = out.find("Skipping Z\n");
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(out.find("Skipping Z\n", first + 1), std::string::npos);
}

TEST_F(TransferRunTest, MoreTransfersThanMessagesStopsReading) {
  AddSessions({{"N1", "A", "05/01/93"}, {"N2", "B", "05/01/93"}});
  run_.msg.ALL = 2;
  ReadTransfers(
      "3,A,x,1,I,10,0,0\r\n3,A,x,1,I,10,0,0\r\n3,B,x,1,I,10,0,0\r\n"
      "3,Z,x,1,I,10,0,0\r\n3,A,x,1,I,10,0,0\r\n");
  EXPECT_EQ(TransRows(), (Rows{"N1 2/2//20/0/2//", "N2 1/1//10/0/1//"}));
  EXPECT_NE(Console().find("OUT OF RANGE\n"), std::string::npos);
  EXPECT_EQ(Console().find("Skipping Z"), std::string::npos);
}

TEST_F(TransferRunTest, ALongFileStopsWhereTheMessagesEndAndLooksUpNoFurther) {
  // Many lines, each with an ID of its own: the lookups, read ahead of the counting,
  // use no session past the line where the reading stops. Every fifth ID has no row,
  // so the counted transfers and the lines read differ.
  constexpr int kLines = 9000, kAll = 5000;
  std::vector<SessionRow> rows;
  std::vector<std::string> ids, hosts;
  ids.reserve(kLines);
  hosts.reserve(kLines);
  std::string lines;
  for (int i = 0; i < kLines; ++i) {
    ids.push_back("S" + std::to_string(i));
    hosts.push_back("H" + std::to_string(i % 7));
    if (i % 5 != 4) rows.push_back({hosts.back().c_str(), ids.back().c_str(), "05/01/93"});
    lines += "3," + ids.back() + ",x,1,I,10,0,0\r\n";
  }
  AddSessions(rows);
  tables_->session_rows.Watch(tables_->SESSION);  // rows held before: used rows are marked in the file
  run_.msg.ALL = kAll;
  ReadTransfers(lines);

  // The reading stops at the first line that finds more transfers counted than
  // messages: the kAll-th is counted on line 6248 (0-based), line 6249 has no row,
  // line 6250 counts one more, and line 6251 looks up its row and stops.
  int64_t counted = 0;
  for (const std::string& row : TransRows()) counted += std::stoll(row.substr(row.find(' ') + 1));
  EXPECT_EQ(counted, kAll + 1);
  int used = 0;
  for (const std::string& mark : SessionMarks()) used += mark.back() == '*';
  EXPECT_EQ(used, kAll + 2);  // the rows of the counted transfers and of the last line, no more
  const std::string& out = Console();
  EXPECT_NE(out.find("Skipping S6249\nWorking on H6"), std::string::npos);
  EXPECT_NE(out.find("OUT OF RANGE\n"), std::string::npos);
  EXPECT_EQ(out.find("Skipping S6254"), std::string::npos);
}

TEST_F(TransferRunTest, AppendCountsOnInKeptTrans) {
  AddSessions({{"N1", "A", "05/01/93"}, {"N1", "B", "06/01/93"}});
  ReadTransfers("3,A,x,5,I,10,1,0\r\n");
  ASSERT_TRUE(tables_->TRANS.Close());
  run_.opt.AppendMode = true;
  ReadTransfers("3,B,x,7,O,20,1,1\r\n");
  EXPECT_EQ(TransRows(), (Rows{"N1 12/1/1/30/1/1/1/"}));
}

TEST_F(TransferRunTest, MissingFileAndInvalidHeaderEndTheRun) {
  auto end_lines = [this] {
    try {
      ReadTransferFile(run_.opt, *tables_, run_.out, run_.rd, run_.msg);
    } catch (const RunEnd& end) {
      EXPECT_EQ(end.exit_code, kExitEarlyEnd);
      return end.lines;
    }
    ADD_FAILURE() << "the run went on";
    return std::vector<std::string>{};
  };
  EXPECT_EQ(end_lines(), std::vector<std::string>{"ERROR: file HUB.T00 not found ... aborting."});

  WriteFile("HUB.T00", "1,HUB.T00,HUB,1234,2,04/01/93,480\r\n3,A,x,5,I,10,1,0\r\n");
  EXPECT_EQ(end_lines(), std::vector<std::string>{"ERROR: file MHS Log File is invalid ... aborting."});
  EXPECT_TRUE(tables_->TRANS.IsOpen());
}

}  // namespace
}  // namespace veskor
