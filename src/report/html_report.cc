// The HTML report.
#include "report/html_report.h"

#include <algorithm>
#include <array>

#include "report/csv_tables.h"
#include "report/svg_chart.h"
#include "report/web_text.h"

namespace veskor {

namespace {

// A long error log is folded away (it can run to thousands of lines); a short one
// is shown open.
constexpr std::size_t kOpenLogLines = 200;

// An hour of the day (0 to 23) as its two digits.
std::string HourText(std::size_t hour) {
  // The braces build a string of exactly two characters, so 7 gives "07" and 23 gives "23". The
  // same text labels the table rows and the chart bars, which keeps the two in step.
  return {static_cast<char>('0' + hour / 10 % 10), static_cast<char>('0' + hour % 10)};
}

// This goes into the style element unescaped, so it must not hold a closing style tag. It must not
// fetch anything either: the page's content policy allows inline style only, and the tests look
// for "url(" and web addresses. The k- classes are the colours that the chart series further down
// refer to by name, so renaming one here means renaming it there.
constexpr const char* kStyle = R"CSS(
:root{color-scheme:light}
*{box-sizing:border-box}
body{margin:0;font:15px/1.45 system-ui,-apple-system,"Segoe UI",Roboto,"Noto Sans",sans-serif;color:#1b1f24;
background:#fff;overflow-wrap:anywhere}
header,main,footer{max-width:62rem;margin:0 auto;padding:0 1rem}
header{padding-top:1rem}
h1{font-size:1.55rem;margin:.2rem 0 .4rem}
h2{font-size:1.2rem;margin:2rem 0 .4rem;padding-bottom:.2rem;border-bottom:2px solid #1f4e79;color:#1f4e79}
h3{font-size:1rem;margin:1.2rem 0 .3rem}
p{margin:.35rem 0}
.period{color:#444;font-size:.9rem}
.note{color:#555;font-size:.88rem;font-style:italic}
.warn{background:#fff4e5;border-left:4px solid #ef6c00;padding:.4rem .6rem}
nav ul,.legend{list-style:none;padding:0;margin:.4rem 0;display:flex;flex-wrap:wrap;gap:.3rem .9rem}
nav a{color:#1f4e79}
dl.glance{display:grid;grid-template-columns:repeat(auto-fit,minmax(9.5rem,1fr));gap:.5rem;margin:.8rem 0}
dl.glance div{background:#f3f6f9;border-radius:6px;padding:.4rem .6rem}
dl.glance dt{font-size:.8rem;color:#555}
dl.glance dd{margin:0;font-size:1.15rem;font-weight:600;font-variant-numeric:tabular-nums}
.scroll{overflow-x:auto;max-width:100%;margin:.5rem 0 1rem}
table{border-collapse:collapse;font-size:.88rem;font-variant-numeric:tabular-nums}
th,td{padding:.18rem .55rem;border-bottom:1px solid #e3e7eb;text-align:left;white-space:nowrap}
thead th{background:#eef3f8;border-bottom:2px solid #9fb3c8}
.num{text-align:right}
tfoot th,tfoot td,tr.totals th,tr.totals td{font-weight:700;border-top:2px solid #555;background:#f7f7f7}
figure.chart{margin:.8rem 0 1.2rem;max-width:48rem}
figcaption{font-weight:600;margin-bottom:.2rem}
.legend{font-size:.85rem}
.legend li{display:flex;align-items:center;gap:.3rem}
svg.plot{display:block;overflow:hidden}
svg text{font:11px system-ui,-apple-system,"Segoe UI",Roboto,sans-serif;fill:#333}
svg .label{font-family:ui-monospace,"DejaVu Sans Mono",monospace}
svg .axis{font-weight:600;fill:#555}
svg .value{fill:#111}
svg .grid{stroke:#e2e5e9;stroke-width:1}
svg .hit{fill:transparent}
.k-ok{fill:#2e7d32}.k-fail{fill:#c62828}.k-part{fill:#ef6c00}.k-fatal{fill:#6a1b9a}.k-unkn{fill:#90a4ae}
.k-sent{fill:#1565c0}.k-rec{fill:#26a69a}.k-time{fill:#5e35b1}.k-bytes{fill:#00838f}.k-msg{fill:#1976d2}
.k-calls{fill:#42a5f5}
pre.log{white-space:pre-wrap;overflow-wrap:anywhere;font:12px/1.35 ui-monospace,"DejaVu Sans Mono",monospace;
background:#f6f8fa;border:1px solid #e3e7eb;padding:.6rem;margin:.4rem 0}
footer{margin-top:2rem;padding-bottom:1.5rem;color:#555;font-size:.85rem;border-top:1px solid #e3e7eb}
@media (max-width:30rem){body{font-size:14px}h1{font-size:1.3rem}th,td{padding:.15rem .4rem}}
@media print{
body{font-size:10pt}
header,main,footer{max-width:none;padding:0}
nav{display:none}
a{color:inherit;text-decoration:none}
h2{break-after:avoid}
figure.chart,tr{break-inside:avoid}
.scroll{overflow:visible}
*{print-color-adjust:exact;-webkit-print-color-adjust:exact}
}
)CSS";

// Opens a section that the caller has to close. The id goes in as it is, so it must be plain
// letters, digits and hyphens, while the title is escaped. The heading gets the id with "-h"
// added, which is what aria-labelledby points at.
std::string Section(const std::string& id, const std::string& title) {
  return "<section id=\"" + id + "\" aria-labelledby=\"" + id + "-h\">\n<h2 id=\"" + id + "-h\">" + HtmlText(title) +
         "</h2>\n";
}

// A column is one of numbers when it holds at least one and nothing but numbers,
// "N/A" and empty cells.
std::vector<bool> NumberColumns(const ReportTable& table) {
  // In a column of "N/A" and "12.50" the number sets `any` and the "N/A" leaves `all` alone, so it
  // counts as numbers. A column of nothing but "N/A" or empty cells never sets `any` and stays
  // text.
  std::vector<bool> numbers(table.columns.size(), false);
  for (std::size_t c = 0; c < table.columns.size(); ++c) {
    bool any = false, all = true;
    auto look = [&](const std::vector<std::string>& row) {
      // Rows may be shorter than the header; a cell that is not there counts like an empty one.
      if (c >= row.size() || row[c].empty()) return;
      if (IsReportNumber(row[c]))
        any = true;
      else if (row[c] != "N/A")
        all = false;
    };
    for (const auto& row : table.rows) look(row);
    // The totals row has a say as well: text in it is enough to make the whole column text.
    if (!table.totals.empty()) look(table.totals);
    numbers[c] = any && all;
  }
  return numbers;
}

// Only `text` is escaped. The tag and the scope are written as given and must be literals from
// this code; a null scope leaves the attribute out.
std::string Cell(const char* tag, const std::string& text, bool number, const char* scope = nullptr) {
  std::string html = std::string("<") + tag;
  if (scope) html += std::string(" scope=\"") + scope + "\"";
  if (number) html += " class=\"num\"";
  return html + ">" + HtmlText(text) + "</" + tag + ">";
}

// A table with its header row, rows and totals row; `label` names its box.
std::string TableHtml(const std::vector<std::string>& columns, const std::vector<std::vector<std::string>>& rows,
                      const std::vector<std::string>& totals, const std::vector<bool>& numbers,
                      const std::string& label) {
  // The box scrolls sideways when the table is wider than the page. The tabindex lets a reader
  // without a mouse focus it and scroll with the keys, and a focusable region needs the label to
  // be announced by.
  std::string html = "<div class=\"scroll\" tabindex=\"0\" role=\"region\" aria-label=\"" + HtmlText(label) +
                     "\"><table>\n<thead><tr>";
  // `numbers` is indexed by cell position here, in the rows and in the totals, so it needs an
  // entry for every cell of the widest row.
  for (std::size_t c = 0; c < columns.size(); ++c) html += Cell("th", columns[c], numbers[c], "col");
  html += "</tr></thead>\n<tbody>\n";
  for (const auto& row : rows) {
    html += "<tr>";
    for (std::size_t c = 0; c < row.size(); ++c) html += Cell("td", row[c], numbers[c]);
    html += "</tr>\n";
  }
  html += "</tbody>\n";
  if (!totals.empty()) {
    html += "<tfoot><tr class=\"totals\">";
    // The first totals cell is the heading of its row and is never aligned as a number, whatever
    // its column holds.
    for (std::size_t c = 0; c < totals.size(); ++c)
      html += c == 0 ? Cell("th", totals[c], false, "row") : Cell("td", totals[c], numbers[c]);
    html += "</tr></tfoot>\n";
  }
  return html + "</table></div>\n";
}

std::string ReportTableHtml(const ReportTable& table, const std::string& report_title) {
  // When the heading only spells out the column names, as in "Host  Calls", it would make a poor
  // label, so the report title is used. A table with a real heading, such as "Known-Hosts", is
  // labelled by that.
  const std::string label = table.named_columns || table.heading.empty() ? report_title : table.heading;
  return TableHtml(table.columns, table.rows, table.totals, NumberColumns(table), label);
}

std::string Lines(const std::vector<std::string>& lines) {
  std::string html;
  // The break goes between lines only: two lines give one break, a single line none, and an empty
  // list gives an empty text.
  for (std::size_t i = 0; i < lines.size(); ++i) html += (i > 0 ? "<br>\n" : "") + HtmlText(lines[i]);
  return html;
}

// Adds without wrapping round: a sum that does not fit stays at the nearest limit. Overflow needs
// both numbers to have the same sign, so the sign of `b` alone tells which limit, and INT64_MAX
// plus 1 stays INT64_MAX.
int64_t Sum(int64_t a, int64_t b) {
  int64_t sum;
  if (__builtin_add_overflow(a, b, &sum)) return b < 0 ? INT64_MIN : INT64_MAX;
  return sum;
}

// The charts that go with a report, by its title.
std::string ReportCharts(const std::string& title, const ViewData& data) {
  // The titles must match to the letter. A report with any other title gets an empty text, which
  // the caller can append without a check. The second argument becomes the id of the figure in the
  // page, so each must be used once only.
  if (title == "CALL RECORD LOG") return HorizontalBarFigure(CallsPerHost(data.calls), "chart-calls");
  if (title == "HOST CALL STATS") return HorizontalBarFigure(ConnectPerHost(data.calls), "chart-connect");
  if (title == "MESSAGES BY HOST") return HorizontalBarFigure(MessagesPerHost(data.messages), "chart-messages");
  if (title == "TOP 20 USERS") return HorizontalBarFigure(TopUsersChart(data.top_users), "chart-users");
  if (title == "TRANSFER RECORD LOG") return HorizontalBarFigure(BytesPerHost(data.transfers), "chart-bytes");
  return "";
}

// The navigation and the sections both take their id from here, so a link and its target cannot
// drift apart. CsvStem reduces the title to a short name: "CALL RECORD LOG" has the stem CALLLOG
// and so becomes "r-calllog". The prefix keeps these ids apart from the fixed "traffic" and
// "errors".
std::string ReportId(const std::string& title) {
  std::string id = "r-";
  for (char c : CsvStem(title, false)) id += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return id;
}

// Renders the parts in the order in which they were collected, with the charts of the report
// placed once among them.
std::string ReportSection(const CollectedReport& report, const ViewData& data) {
  std::string html = Section(ReportId(report.title), report.title);
  // One period is enough to write the paragraph; the other then leaves an empty line in it.
  if (!report.report_period.empty() || !report.actual_period.empty())
    html +=
        "<p class=\"period\">" + HtmlText(report.report_period) + "<br>\n" + HtmlText(report.actual_period) + "</p>\n";
  bool charts_shown = false;
  for (const ReportPart& part : report.parts) {
    switch (part.kind) {
      case ReportPart::Kind::kNote:
        html += "<p class=\"note\">" + Lines(part.lines) + "</p>\n";
        break;
      case ReportPart::Kind::kText:
        html += "<p>" + Lines(part.lines) + "</p>\n";
        break;
      case ReportPart::Kind::kFigure:
        html += "<p class=\"figure\">" + HtmlText(part.label) + ": <strong class=\"num\">" + HtmlText(part.value) +
                "</strong></p>\n";
        break;
      case ReportPart::Kind::kTable:
        // The charts go just before the first table, after any notes that lead up to it. The flag
        // keeps a second table of the same report from repeating them, which would also repeat
        // their ids.
        if (!charts_shown) {
          html += ReportCharts(report.title, data);
          charts_shown = true;
        }
        html += ReportTableHtml(part.table, report.title);
        break;
    }
  }
  // A report without a table, for instance one with no data in this run, still gets its charts, at
  // the end of the section.
  if (!charts_shown) html += ReportCharts(report.title, data);
  return html + "</section>\n";
}

std::string GlanceItem(const std::string& name, int64_t value) {
  return "<div><dt>" + HtmlText(name) + "</dt><dd>" + Decimal(value) + "</dd></div>";
}

// The figures at the top of the page. Calls, failures and connect time are summed over the hosts,
// with hosts of 2 and 11 calls giving 13, while the messages come from a count kept separately in
// the data. The number of hosts is the number of entries in `calls`, so a host known only from
// messages or transfers is not in it.
std::string Glance(const ViewData& data) {
  int64_t calls = 0, failed = 0, connect = 0, bytes = 0;
  for (const HostCalls& h : data.calls) {
    calls = Sum(calls, h.calls);
    failed = Sum(failed, h.failed);
    connect = Sum(connect, h.connect);
  }
  for (const HostTransfers& t : data.transfers) bytes = Sum(bytes, t.bytes);
  return "<dl class=\"glance\">" + GlanceItem("Hosts", static_cast<int64_t>(data.calls.size())) +
         GlanceItem("Calls", calls) + GlanceItem("Failed calls", failed) + GlanceItem("Connect time (s)", connect) +
         GlanceItem("Messages", data.messages_counted) + GlanceItem("Bytes transferred", bytes) + "</dl>\n";
}

// The order of these cells is that of the column titles in TrafficSection, and of its `numbers`
// flags; a new count has to be added in all three places.
std::vector<std::string> CountCells(std::string first, const TrafficCounts& c) {
  return {std::move(first),   Decimal(c.calls),    Decimal(c.failed),
          Decimal(c.connect), Decimal(c.messages), Decimal(c.bytes)};
}

// Builds the day charts and table, then the same by hour. Both tables take their totals from the
// one Total(), so they end in the same figures.
std::string TrafficSection(const ViewData& data, const std::string& day_table_name) {
  const DayTraffic& traffic = data.traffic;
  std::string html = Section("traffic", "TRAFFIC PER DAY");
  const auto days = traffic.Days();
  // front() and back() need at least one day. The sentence also counts on Days() giving the days
  // in date order.
  if (!days.empty())
    html += "<p class=\"period\">From " + HtmlText(DayText(days.front().first)) + " to " +
            HtmlText(DayText(days.back().first)) + ": calls by the date and start time of the call, messages and " +
            "bytes (of the size lines) by the date line in force.</p>\n";
  int64_t report_calls = 0;
  for (const HostCalls& h : data.calls) report_calls = Sum(report_calls, h.calls);
  const TrafficCounts total = traffic.Total();
  // The traffic is kept in a table of its own, so it can cover other runs than the reports do. Any
  // difference in calls or messages, in either direction, brings up the note; bytes are not
  // compared. With 13 calls on both sides but 1 message against 4, the note appears.
  if (total.calls != report_calls || total.messages != data.messages_counted)
    html += "<p class=\"warn\">These figures cover " + Decimal(total.calls) + " of the " + Decimal(report_calls) +
            " calls and " + Decimal(total.messages) + " of the " + Decimal(data.messages_counted) +
            " messages of the reports: the per-day table " + HtmlText(day_table_name) +
            " does not hold every run that the other work tables hold.</p>\n";
  html += ColumnFigure(CallsPerDay(traffic), "chart-day-calls");
  html += ColumnFigure(ConnectPerDay(traffic), "chart-day-connect");
  html += ColumnFigure(MessagesPerDay(traffic), "chart-day-messages");
  html += ColumnFigure(BytesPerDay(traffic), "chart-day-bytes");
  const std::vector<std::string> columns = {"Date", "Calls", "Failed", "Connect (s)", "Messages", "Bytes"};
  // Set by hand rather than through NumberColumns, so the counts are aligned as numbers even when
  // there are no rows. The first column holds dates, or hours in the second table, and stays text
  // in both.
  const std::vector<bool> numbers = {false, true, true, true, true, true};
  std::vector<std::vector<std::string>> rows;
  for (const auto& [day, counts] : days) rows.push_back(CountCells(DayText(day), counts));
  html += TableHtml(columns, rows, CountCells("TOTALS", total), numbers, "Traffic per day");

  html += "<h3>Per hour of the day</h3>\n";
  html += ColumnFigure(CallsPerHour(traffic), "chart-hour-calls");
  html += ColumnFigure(MessagesPerHour(traffic), "chart-hour-messages");
  const std::array<TrafficCounts, 24> hours = traffic.Hours();
  rows.clear();
  // All 24 hours get a row, quiet ones included, so the table lines up with the bars of the charts
  // above it.
  for (std::size_t h = 0; h < hours.size(); ++h) {
    rows.push_back(CountCells(HourText(h), hours[h]));
  }
  const TrafficCounts no_hour = traffic.NoHour();
  // Traffic without a known hour is part of the totals. Without this row the hours would not add
  // up to the line below them; when there is none, the row is left out.
  if (!no_hour.Empty()) rows.push_back(CountCells("no hour", no_hour));
  std::vector<std::string> hour_columns = columns;
  hour_columns[0] = "Hour";
  html += TableHtml(hour_columns, rows, CountCells("TOTALS", total), numbers, "Traffic per hour of the day");
  return html + "</section>\n";
}

// Writes straight to `out` instead of returning a text, because the log may be far larger than the
// rest of the page and is passed on line by line.
void WriteErrorLogSection(const HtmlPage& page, const TextOut& out) {
  std::string html = Section("errors", "ERROR LOG");
  const std::string name = HtmlText(page.error_log_name);
  // The section is closed here as well, and `error_log` is not called at all.
  if (page.error_log_lines == 0) {
    out(html + "<p>The error log " + name + " is empty.</p>\n</section>\n");
    return;
  }
  html += "<details";
  // The limit itself still counts as short: 200 lines are shown open, 201 are folded.
  if (page.error_log_lines <= kOpenLogLines) html += " open";
  html += "><summary>" + name + ", " + Decimal(static_cast<int64_t>(page.error_log_lines)) +
          " lines</summary>\n<pre class=\"log\">";
  out(html);
  std::string line_html;
  // Each line is handed on as a view of `line_html`, which the next line overwrites, so a receiver
  // that wants to keep the text must copy it before it returns.
  page.error_log([&out, &line_html](std::string_view line) {
    line_html = HtmlText(line);
    // The lines come without their line ends, and inside the pre element this newline is what
    // separates them.
    line_html += '\n';
    out(line_html);
  });
  out("</pre></details>\n</section>\n");
}

// The values must stand in the order of the chart's series, one for each, since nothing but the
// position links a value to its name and colour.
ChartBar Bar(const std::string& label, std::vector<int64_t> values) { return ChartBar{label, std::move(values)}; }

}  // namespace

BarChart CallsPerHost(const std::vector<HostCalls>& calls) {
  BarChart chart{
      "Calls per host, by result",
      "Host",
      "calls",
      {{"OK", "k-ok"}, {"Failed", "k-fail"}, {"Partial", "k-part"}, {"Fatal", "k-fatal"}, {"Unknown", "k-unkn"}},
      {}};
  // Same order as the five series above; swapping two would give one result the colour and name of
  // another.
  for (const HostCalls& h : calls) chart.bars.push_back(Bar(h.host, {h.ok, h.failed, h.partial, h.fatal, h.unknown}));
  // Sorts the longest bars first and limits their number. With 200 hosts and a limit of 25, the
  // first 24 keep their bars and the last one stands for the "176 other hosts".
  return Longest(std::move(chart), kChartHosts, "hosts");
}

BarChart ConnectPerHost(const std::vector<HostCalls>& calls) {
  BarChart chart{"Connect time per host (Tot.Time)", "Host", "seconds", {{"Connect time", "k-time"}}, {}};
  for (const HostCalls& h : calls) chart.bars.push_back(Bar(h.host, {h.connect}));
  return Longest(std::move(chart), kChartHosts, "hosts");
}

BarChart MessagesPerHost(const std::vector<HostMessages>& messages) {
  BarChart chart{"Messages per host", "Host", "messages", {{"Sent", "k-sent"}, {"Received", "k-rec"}}, {}};
  for (const HostMessages& h : messages) chart.bars.push_back(Bar(h.host, {h.sent, h.received}));
  return Longest(std::move(chart), kChartHosts, "hosts");
}

// Does not go through Longest, so every user passed in gets a bar.
BarChart TopUsersChart(const std::vector<UserMessages>& users) {
  BarChart chart{"Top users by messages", "User", "messages", {{"Sent", "k-sent"}, {"Received", "k-rec"}}, {}};
  for (const UserMessages& u : users) chart.bars.push_back(Bar(u.user, {u.sent, u.received}));
  return chart;  // in the order of the report
}

BarChart BytesPerHost(const std::vector<HostTransfers>& transfers) {
  BarChart chart{"Bytes transferred per host", "Host", "bytes", {{"Bytes", "k-bytes"}}, {}};
  for (const HostTransfers& t : transfers) chart.bars.push_back(Bar(t.host, {t.bytes}));
  return Longest(std::move(chart), kChartHosts, "hosts");
}

namespace {

// A chart over the days of the traffic, one value set per day.
template <typename Values>
BarChart PerDay(const DayTraffic& traffic, BarChart chart, Values values) {
  // The chart arrives with its titles and series but no bars. The label is the first five
  // characters of the date, so 04/01/93 becomes 04/01 and the bars have room; the table below the
  // charts still shows the year.
  for (const auto& [day, counts] : traffic.Days()) chart.bars.push_back(Bar(DayText(day).substr(0, 5), values(counts)));
  return chart;
}

// Always gives 24 bars, 00 to 23, with zeros for quiet hours. Traffic without an hour has no slot
// in Hours() and so no bar; it shows only in the table.
template <typename Values>
BarChart PerHour(const DayTraffic& traffic, BarChart chart, Values values) {
  const std::array<TrafficCounts, 24> hours = traffic.Hours();
  for (std::size_t h = 0; h < hours.size(); ++h) {
    chart.bars.push_back(Bar(HourText(h), values(hours[h])));
  }
  return chart;
}

// Splits the calls into two parts that add up to the total, so the whole bar shows all calls: 13
// calls with 1 failed give {12, 1}.
std::vector<int64_t> SplitCalls(const TrafficCounts& c) {
  int64_t others;
  // On overflow the builtin leaves a wrapped number in `others`, which would draw a meaningless
  // bar.
  if (__builtin_sub_overflow(c.calls, c.failed, &others)) others = 0;  // only a table made by hand gets here
  return {others, c.failed};
}

// In the order that SplitCalls returns its values. The charts per day and per hour share it, so
// the same colour means the same thing in both.
const std::vector<ChartSeries> kCallSeries = {{"Not failed", "k-calls"}, {"Failed (#FAIL)", "k-fail"}};

}  // namespace

BarChart CallsPerDay(const DayTraffic& traffic) {
  return PerDay(traffic, {"Calls per day", "Day", "calls", kCallSeries, {}}, SplitCalls);
}

BarChart ConnectPerDay(const DayTraffic& traffic) {
  // The braces fill in the title, the name of the axis, the unit and the series; the empty last
  // pair is the bars, which PerDay adds.
  return PerDay(traffic, {"Connect time per day", "Day", "seconds", {{"Connect time", "k-time"}}, {}},
                [](const TrafficCounts& c) { return std::vector<int64_t>{c.connect}; });
}

BarChart MessagesPerDay(const DayTraffic& traffic) {
  return PerDay(traffic, {"Messages per day", "Day", "messages", {{"Messages", "k-msg"}}, {}},
                [](const TrafficCounts& c) { return std::vector<int64_t>{c.messages}; });
}

BarChart BytesPerDay(const DayTraffic& traffic) {
  return PerDay(traffic, {"Bytes received per day (size lines)", "Day", "bytes", {{"Bytes", "k-bytes"}}, {}},
                [](const TrafficCounts& c) { return std::vector<int64_t>{c.bytes}; });
}

BarChart CallsPerHour(const DayTraffic& traffic) {
  return PerHour(traffic, {"Calls per hour of the day", "Hour of the day", "calls", kCallSeries, {}}, SplitCalls);
}

BarChart MessagesPerHour(const DayTraffic& traffic) {
  return PerHour(traffic, {"Messages per hour of the day", "Hour of the day", "messages", {{"Messages", "k-msg"}}, {}},
                 [](const TrafficCounts& c) { return std::vector<int64_t>{c.messages}; });
}

// Hands the page on in pieces: the head with navigation, each report, the traffic, the error log,
// the footer. A piece is valid only during the call, as many are temporaries. The elements opened
// in one piece are closed in a later one, so the order of the calls must stay.
void WriteHtmlReport(const HtmlPage& page, const TextOut& out) {
  const std::string hub = HtmlText(page.hub);
  // The content policy in the head makes the browser refuse everything but inline style. A script,
  // an image file or a web font added to the page would not load until the policy is changed too.
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'\">\n"
      "<title>MHS Host " +
      hub + " - VESKOR reports</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n<header>\n<h1>MHS Host " + hub +
      "</h1>\n<p>Statistics of the hub's log files, by " + HtmlText(page.program) + ".</p>\n";
  // Only the first report's period is shown, standing for the whole run.
  if (!page.reports.empty()) html += "<p class=\"period\">" + HtmlText(page.reports.front().report_period) + "</p>\n";
  html += Glance(page.data);
  html += "<nav aria-label=\"Reports\"><ul>";
  for (const CollectedReport& report : page.reports)
    html += "<li><a href=\"#" + ReportId(report.title) + "\">" + HtmlText(report.title) + "</a></li>";
  // These two targets are the ids that TrafficSection and WriteErrorLogSection give their
  // sections; change them together.
  html += "<li><a href=\"#traffic\">TRAFFIC PER DAY</a></li><li><a href=\"#errors\">ERROR LOG</a></li></ul></nav>\n";
  html += "</header>\n<main>\n";
  out(html);
  for (const CollectedReport& report : page.reports) out(ReportSection(report, page.data));
  out(TrafficSection(page.data, page.day_table_name));
  WriteErrorLogSection(page, out);
  html = "</main>\n<footer>\n";
  if (!page.closing.empty()) html += "<p>" + Lines(page.closing) + "</p>\n";
  if (!page.csv_names.empty()) {
    html += "<p>The tables as CSV files:</p>\n<ul>";
    // The link is the bare file name, so the CSV files have to lie in the same directory as the
    // page. The name is encoded for a URL in the link and escaped for HTML in the text, as the two
    // have different special characters.
    for (const std::string& name : page.csv_names)
      html += "<li><a href=\"" + UrlPart(name) + "\">" + HtmlText(name) + "</a></li>";
    html += "</ul>\n";
  }
  html += "</footer>\n</body>\n</html>\n";
  out(html);
}

// Holds the whole page in memory, error log included; for a long log, WriteHtmlReport with a
// receiver that writes to a file avoids that.
std::string HtmlReport(const HtmlPage& page) {
  std::string html;
  WriteHtmlReport(page, [&html](std::string_view piece) { html.append(piece); });
  return html;
}

}  // namespace veskor
