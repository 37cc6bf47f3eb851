// The lookups of the transfer pass on their own thread against the same lookups made a
// line at a time (as when no thread can be had): the same lines, the same answers, the
// same place where the reading stops.
#include "transfers/session_lookups.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/recording_console.h"
#include "platform/text_file.h"
#include "transfers/transfer_test_support.h"

namespace veskor {
namespace {

using transfer_test::SessionRow;
using transfer_test::TransferRunTest;

struct Seen {
  std::string text;
  int lookup;
  std::string host;
  bool session_error;
  bool out_of_range;
  bool operator==(const Seen&) const = default;
};

class SessionLookupsTest : public TransferRunTest {
 protected:
  // Every line the lookups give, with what was found for it.
  std::vector<Seen> ReadAll(bool own_thread, int64_t all) {
    platform::TextReader file;
    EXPECT_TRUE(file.Open("HUB.T00"));
    std::string header;
    EXPECT_TRUE(file.ReadLine(header));
    SessionWalks walks(tables_->SESSION, &tables_->session_rows);  // fresh: rows the run stored
    MessageLimit limit;
    limit.allowed = all;
    SessionLookups lookups(file, tables_->SESSION, run_.opt, walks, limit, own_thread);
    std::vector<Seen> seen;
    SessionLookups::Line* line;
    platform::RecordingConsole console;
    while (lookups.Next(line, console)) {
      seen.push_back(
          {std::string(line->text), line->lookup, std::string(line->host), line->session_error, line->out_of_range});
      EXPECT_TRUE(line->failures.empty());
    }
    EXPECT_EQ(lookups.read_error(), 0);
    return seen;
  }
};

TEST_F(SessionLookupsTest, OnItsOwnThreadItGivesWhatTheLookupsOneAtATimeGive) {
  // Several batches of lines: transfers with IDs that repeat on the next line (one
  // lookup), IDs without a row, rows with an error mark, lines of another kind and
  // short lines that keep the ID of the line before.
  std::vector<SessionRow> rows;
  std::vector<std::string> ids;
  ids.reserve(1500);
  for (int i = 0; i < 1500; ++i) ids.push_back("ID" + std::to_string(i % 700));
  for (int i = 0; i < 1500; ++i)
    if (i % 3 != 2)
      rows.push_back({i % 2 ? "ODD" : "EVEN", ids[static_cast<size_t>(i)].c_str(), "05/01/93", i % 5 == 0});
  AddSessions(rows);
  std::string body;
  for (int i = 0; i < 4000; ++i) {
    const std::string& id = ids[static_cast<size_t>(i / 2 % 1500)];
    if (i % 97 == 0)
      body += "2,not a transfer\r\n";
    else if (i % 89 == 0)
      body += "3,short\r\n";
    else
      body += "3," + id + ",x,1,I,10,0,0\r\n";
  }
  WriteFile("HUB.T00", "0,HUB.T00,HUB,1234,2,04/01/93,480\r\n" + body);

  for (const int64_t all : {int64_t{1000000}, int64_t{1234}}) {
    SCOPED_TRACE(all);
    const std::vector<Seen> here = ReadAll(false, all);
    const std::vector<Seen> ahead = ReadAll(true, all);
    ASSERT_FALSE(here.empty());
    EXPECT_EQ(ahead.size(), here.size());
    EXPECT_TRUE(ahead == here);
    if (all == 1234) {
      EXPECT_TRUE(here.back().out_of_range);
      EXPECT_LT(here.size(), 4000u);
      continue;
    }
    EXPECT_EQ(here.size(), 4000u);
    EXPECT_FALSE(here.back().out_of_range);
    int found = 0, missing = 0;  // the case has both
    for (const Seen& s : here) {
      found += s.lookup == SessionLookups::Line::kFound;
      missing += s.lookup == SessionLookups::Line::kNotFound;
    }
    EXPECT_GT(found, 0);
    EXPECT_GT(missing, 0);
  }
}

}  // namespace
}  // namespace veskor
