// The HTML report: one self-contained page (UTF-8, no script, nothing fetched: the
// style is inline and the charts are inline SVG) that holds every report of the run
// as real tables, with charts beside the figures a person would rather look at, the
// traffic per day and per hour, and the error log. It reads on a phone (the layout
// is fluid; a wide table scrolls inside its own box) and prints.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "report/report_tables.h"
#include "report/svg_chart.h"
#include "report/view_data.h"

namespace veskor {

// A piece of text, handed on as it is made.
using TextOut = std::function<void(std::string_view)>;

struct HtmlPage {
  const std::string& hub;                       // the hub's host name
  const std::string& program;                   // the program's version line
  const std::vector<CollectedReport>& reports;  // in the order of the run
  const std::vector<std::string>& closing;      // the closing summary's lines
  const ViewData& data;                         // figures of the work tables
  const std::string& error_log_name;            // [Hub].ERR as named on disk
  std::size_t error_log_lines;                  // how many lines it has
  // Hands every line of the error log to its argument, in order: the log is read
  // as the page is written, not held.
  const std::function<void(const TextOut&)>& error_log;
  const std::vector<std::string>& csv_names;  // the CSV tables beside the page, if any
  const std::string& day_table_name;          // where the traffic per day is kept
};

// Writes the page to `out`, piece by piece.
void WriteHtmlReport(const HtmlPage& page, const TextOut& out);
// The whole page as one text.
std::string HtmlReport(const HtmlPage& page);

// The charts of the page, each built from the figures alone (for the page and its
// tests): calls per host by result, connect time per host, messages per host, top
// users, bytes per host; and of the traffic: calls, connect time, messages and
// bytes per day, calls and messages per hour of the day.
BarChart CallsPerHost(const std::vector<HostCalls>& calls);
BarChart ConnectPerHost(const std::vector<HostCalls>& calls);
BarChart MessagesPerHost(const std::vector<HostMessages>& messages);
BarChart TopUsersChart(const std::vector<UserMessages>& users);
BarChart BytesPerHost(const std::vector<HostTransfers>& transfers);
BarChart CallsPerDay(const DayTraffic& traffic);
BarChart ConnectPerDay(const DayTraffic& traffic);
BarChart MessagesPerDay(const DayTraffic& traffic);
BarChart BytesPerDay(const DayTraffic& traffic);
BarChart CallsPerHour(const DayTraffic& traffic);
BarChart MessagesPerHour(const DayTraffic& traffic);

// How many bars a chart of hosts shows before the rest are summed into one.
inline constexpr std::size_t kChartHosts = 25;

}  // namespace veskor
