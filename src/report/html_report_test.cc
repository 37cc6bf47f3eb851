// The HTML page: well formed whatever the texts hold, every table with its header
// row and totals row, numbers marked, nothing that runs or fetches, the charts of
// the figures, the note when the traffic per day covers less than the reports, and
// the error log folded when long.
#include "report/html_report.h"

#include <gtest/gtest.h>

#include <functional>
#include <regex>

#include "base/day_numbers.h"

namespace veskor {
namespace {

// The tags of `html` balance (void and self-closed elements aside): empty when they
// do, else what is wrong.
std::string Unbalanced(const std::string& html) {
  // The groups are the slash of a closing tag, the name and the rest. Text that slipped through
  // unescaped is caught as well: a raw <A&B> reads as an opening tag A that nothing closes. The
  // doctype does not match, since no letter follows its bracket.
  static const std::regex tag("<(/?)([a-zA-Z][a-zA-Z0-9]*)([^>]*)>");
  // Elements written without a closing tag. If the page starts to use another one, such as hr, it
  // must be added here or the check reports it as unclosed.
  static const std::vector<std::string> kVoid = {"meta", "br", "rect", "line"};
  std::vector<std::string> open;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), tag); it != std::sregex_iterator(); ++it) {
    const std::string name = (*it)[2], rest = (*it)[3];
    if (!rest.empty() && rest.back() == '/') continue;
    if (std::find(kVoid.begin(), kVoid.end(), name) != kVoid.end()) continue;
    if ((*it)[1] == "") {
      open.push_back(name);
    } else {
      // A closing tag has to match the innermost open one, so crossed tags fail too: b, i, then a
      // closing b is reported as closing i.
      if (open.empty() || open.back() != name)
        return "</" + name + "> closes " + (open.empty() ? "nothing" : open.back());
      open.pop_back();
    }
  }
  return open.empty() ? "" : "<" + open.back() + "> is not closed";
}

// The search moves on by one character, so overlapping matches count: "aa" is found twice in
// "aaa".
std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// HtmlPage holds references only, so this struct owns what they refer to. A test changes a field
// and calls Html() again for a fresh page.
struct Page {
  // All five characters that HTML gives a meaning to, in one host name.
  std::string hub = "H<&'\">";
  std::string program = "Veskor Ver 1.55";
  std::vector<CollectedReport> reports;
  std::vector<std::string> closing = {"Report output saved in H.TXT and H.WK1."};
  ViewData data;
  std::string error_name = "H.ERR";
  std::vector<std::string> error_log;
  std::vector<std::string> csv = {"H-CALLLOG.CSV"};
  std::string days = "DAYS.DBF";

  std::string Html() const {
    // Named rather than passed in place, so that the function object outlives the reference
    // HtmlPage keeps to it while the page is written.
    const std::function<void(const TextOut&)> lines = [this](const TextOut& out) {
      for (const std::string& line : error_log) out(line);
    };
    // The line count is taken from the same vector that `lines` reads, so the summary and the
    // lines always agree.
    return HtmlReport(HtmlPage{hub, program, reports, closing, data, error_name, error_log.size(), lines, csv, days});
  }
};

// One report with a note and a table, plus figures that agree with the traffic on calls (2 + 11 =
// 13) but not on messages (4 against 1).
Page SamplePage() {
  Page page;
  CollectedReport log;
  log.title = "CALL RECORD LOG";
  log.report_period = "Report period from 01/01/90 to 31/12/99";
  log.actual_period = "Actual period from 04/01/93 at 00:02 to 06/01/93 at 23:54";
  ReportPart note;
  note.kind = ReportPart::Kind::kNote;
  note.lines = {"<script>alert(1)</script>"};
  log.parts.push_back(note);
  ReportPart table;
  table.kind = ReportPart::Kind::kTable;
  // The columns cover the cases of number marking: plain text, text with an empty total, whole
  // numbers, and "N/A" beside a decimal.
  table.table = {"Host  Connect  #OK  %Fail",
                 true,
                 {"Host", "Connect", "#OK", "%Fail"},
                 {{"<A&B>", "Local", "2", "N/A"}, {"C", "Remote", "10", "12.50"}},
                 {"TOTALS", "", "12", ""}};
  log.parts.push_back(table);
  page.reports.push_back(log);
  page.data.calls = {{"<A&B>", 2, 0, 0, 0, 0, 2, 30}, {"C", 10, 1, 0, 0, 0, 11, 300}};
  page.data.messages_counted = 4;
  const int32_t day = JulianDay(1, 4, 93);
  // Only the first of the 13 calls fails. The division is a whole one, 330 / 13 = 25, so the
  // connect time adds up to 325 and not 330.
  for (int i = 0; i < 13; ++i) page.data.traffic.AddCall(day, 3, i == 0, 330 / 13);
  page.data.traffic.AddMessage(day, 4);
  return page;
}

TEST(HtmlReport, WellFormedWithHostileTexts) {
  const std::string html = SamplePage().Html();
  EXPECT_EQ(Unbalanced(html), "");
  // The sample's note holds a script element, so a raw one in the page would mean that the
  // escaping failed.
  EXPECT_EQ(html.find("<script"), std::string::npos);
  EXPECT_EQ(html.find("<A&B>"), std::string::npos);
  EXPECT_NE(html.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
  EXPECT_NE(html.find("<h1>MHS Host H&lt;&amp;&#39;&quot;&gt;</h1>"), std::string::npos);
  EXPECT_NE(html.find("<meta charset=\"utf-8\">"), std::string::npos);
  EXPECT_NE(html.find("name=\"viewport\""), std::string::npos);
  EXPECT_NE(html.find("content=\"default-src 'none'; style-src 'unsafe-inline'\""), std::string::npos);
  // These searches run over the whole page, style sheet included, so a font or image added there
  // fails the test too.
  EXPECT_EQ(html.find("src="), std::string::npos);  // nothing to fetch
  EXPECT_EQ(html.find("http:"), std::string::npos);
  EXPECT_EQ(html.find("https:"), std::string::npos);
  EXPECT_EQ(html.find("url("), std::string::npos);
  EXPECT_NE(html.find("@media print"), std::string::npos);
}

TEST(HtmlReport, TablesWithHeaderAndTotalsRowsAndNumbersMarked) {
  const std::string html = SamplePage().Html();
  // The reports come before the traffic, so the first table in the page is the one from the sample
  // report.
  const std::size_t start = html.find("<table>");
  ASSERT_NE(start, std::string::npos);
  const std::string table = html.substr(start, html.find("</table>", start) - start);
  EXPECT_NE(
      table.find("<thead><tr><th scope=\"col\">Host</th><th scope=\"col\">Connect</th>"
                 "<th scope=\"col\" class=\"num\">#OK</th><th scope=\"col\" class=\"num\">%Fail</th></tr></thead>"),
      std::string::npos);
  EXPECT_NE(
      table.find("<tr><td>&lt;A&amp;B&gt;</td><td>Local</td><td class=\"num\">2</td><td class=\"num\">N/A</td></tr>"),
      std::string::npos);
  EXPECT_NE(table.find("<tfoot><tr class=\"totals\"><th scope=\"row\">TOTALS</th><td></td><td class=\"num\">12</td>"),
            std::string::npos);
  // The tables of the traffic: per day and per hour, each with its totals.
  EXPECT_EQ(Count(html, "<tfoot>"), 3u);
  // 13 calls, 1 failed and 13 times 25 seconds, all on the one day.
  EXPECT_NE(html.find("<td>04/01/93</td><td class=\"num\">13</td><td class=\"num\">1</td><td class=\"num\">325</td>"),
            std::string::npos);
  EXPECT_NE(html.find("<a href=\"H-CALLLOG.CSV\">"), std::string::npos);
}

TEST(HtmlReport, ChartsOfTheFigures) {
  const std::string html = SamplePage().Html();
  // The charts of messages per host, users and transfers are not listed, because they go with
  // reports that the sample does not have.
  for (const char* id : {"chart-calls", "chart-day-calls", "chart-day-connect", "chart-day-messages", "chart-day-bytes",
                         "chart-hour-calls", "chart-hour-messages"})
    EXPECT_NE(html.find(std::string("<figure class=\"chart\" id=\"") + id + "\">"), std::string::npos) << id;
  EXPECT_NE(html.find("<title>C: 11 calls (OK 10, Failed 1, Partial 0, Fatal 0, Unknown 0)</title>"),
            std::string::npos);
  // All 13 calls start in hour 3, so its bar carries the whole split.
  EXPECT_NE(html.find("<title>03: 13 calls (Not failed 12, Failed (#FAIL) 1)</title>"), std::string::npos);

  BarChart calls = CallsPerHost(SamplePage().data.calls);
  ASSERT_EQ(calls.bars.size(), 2u);
  EXPECT_EQ(calls.bars[0].label, "C");  // longest first
  EXPECT_EQ(ConnectPerHost(SamplePage().data.calls).bars[0].values, (std::vector<int64_t>{300}));
  std::vector<HostTransfers> many;
  // The last field is the bytes, so each host has a different bar length, from 0 to 199.
  for (int i = 0; i < 200; ++i) many.push_back({"T" + std::to_string(i), 0, 0, i});
  const BarChart bytes = BytesPerHost(many);
  ASSERT_EQ(bytes.bars.size(), kChartHosts);
  // 200 hosts less the 24 that keep a bar of their own.
  EXPECT_EQ(bytes.bars.back().label, "176 other hosts");
  const BarChart hours = CallsPerHour(SamplePage().data.traffic);
  ASSERT_EQ(hours.bars.size(), 24u);
  EXPECT_EQ(hours.bars[3].values, (std::vector<int64_t>{12, 1}));
}

TEST(HtmlReport, NoteWhenTheTrafficCoversLessThanTheReports) {
  Page page = SamplePage();
  EXPECT_NE(page.Html().find("class=\"warn\""), std::string::npos);  // 13 of 13 calls, but 1 of 4 messages
  // Now messages agree as well as calls, and the note must go.
  page.data.messages_counted = 1;
  EXPECT_EQ(page.Html().find("class=\"warn\""), std::string::npos);
  // One call more for the first host makes 3 + 11 = 14 in the reports against 13 in the traffic.
  // Messages still agree, so calls alone bring the note back.
  page.data.calls[0].calls = 3;
  EXPECT_NE(page.Html().find("These figures cover 13 of the 14 calls"), std::string::npos);
}

TEST(HtmlReport, TheErrorLogOpenWhenShortFoldedWhenLong) {
  Page page = SamplePage();
  EXPECT_NE(page.Html().find("The error log H.ERR is empty."), std::string::npos);
  // The last line is 58 bytes of a single-byte character set, not valid UTF-8, as a log may hold
  // them.
  page.error_log = {"UNKNOWN USER IN (UNDELIVERABLE) MESSAGE: ", "A@<B> to C", std::string(58, '\xC4')};
  std::string html = page.Html();
  EXPECT_NE(html.find("<details open><summary>H.ERR, 3 lines</summary>"), std::string::npos);
  // Byte C4 has become the three UTF-8 bytes of a horizontal box line, and it follows the newline
  // that ends the line before.
  EXPECT_NE(html.find("A@&lt;B&gt; to C\n\xE2\x94\x80"), std::string::npos);
  // One line more than the page shows open.
  page.error_log.assign(201, "line");
  html = page.Html();
  EXPECT_NE(html.find("<details><summary>H.ERR, 201 lines</summary>"), std::string::npos);
  // Folding only hides the log: all lines are still in the page, each with its newline.
  EXPECT_EQ(Count(html, "line\n"), 201u);
  EXPECT_EQ(Unbalanced(html), "");
}

}  // namespace
}  // namespace veskor
