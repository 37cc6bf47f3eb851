// The reports to look at: gathering their figures and writing their files.
#include "run/report_views.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

#include "base/run_end.h"
#include "base/text_ops.h"
#include "msglog/message_reports.h"
#include "platform/text_file.h"
#include "platform/work_area.h"
#include "report/csv_tables.h"
#include "report/html_report.h"
#include "report/report_lines.h"
#include "run/options.h"
#include "worktables/day_table.h"

namespace veskor {

namespace {

constexpr std::size_t kMaxFileName = 79;

// The figure of a field as the reports add it up: 0 when it does not read.
int64_t Figure(kit::Table& table, std::string_view field) {
  int64_t value = 0;
  AddFieldValue(value, table.FieldView(field));
  return value;
}

std::string Stored(kit::Table& table, std::string_view field) { return TrimRight(table.FieldView(field)); }

// The stem the report files were named with: the text report's name without ".TXT".
std::string Stem(const ReportFiles& files) {
  const std::string& text = files.TextName;
  return text.size() > 4 ? text.substr(0, text.size() - 4) : text;
}

// Gives each line of a file of the work area to `line`, without its line end (CR LF
// or LF), reading it through a buffer; returns how many there were. A file that is
// not there has none.
std::size_t ForEachLine(const std::string& name, const TextOut& line) {
  const int fd = platform::OpenWorkFile(name, O_RDONLY);
  if (fd < 0) {
    if (errno == ENOENT) return 0;
    IoFailure(errno, name);
  }
  std::size_t count = 0;
  std::string pending;
  char buffer[1 << 16];
  auto hand_on = [&](std::string_view text) {
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    line(text);
    ++count;
  };
  while (true) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int error = errno;
      ::close(fd);
      IoFailure(error, name);
    }
    if (got == 0) break;
    std::string_view chunk(buffer, static_cast<std::size_t>(got));
    for (std::size_t end = chunk.find('\n'); end != std::string_view::npos; end = chunk.find('\n')) {
      if (pending.empty()) {
        hand_on(chunk.substr(0, end));
      } else {
        pending.append(chunk.substr(0, end));
        hand_on(pending);
        pending.clear();
      }
      chunk.remove_prefix(end + 1);
    }
    pending.append(chunk);
  }
  ::close(fd);
  if (!pending.empty()) hand_on(pending);
  return count;
}

// Opens `name` in the work area, anew (a name that is no regular file ends the run).
void CreateFile(platform::TextWriter& file, const std::string& name) {
  platform::RefuseUnlessRegular(name);
  if (!file.Create(name)) IoFailure(errno, name);
}

void CloseFile(platform::TextWriter& file, const std::string& name) {
  if (!file.Close()) IoFailure(errno, name);
}

void WriteFile(const std::string& name, const std::string& text) {
  platform::TextWriter file;
  CreateFile(file, name);
  if (!file.Write(text)) IoFailure(errno, name);
  CloseFile(file, name);
}

}  // namespace

std::string HtmlName(const ReportFiles& files) { return Stem(files) + ".HTM"; }

std::string CsvName(const ReportFiles& files, const std::string& stem) {
  const std::string tail = "-" + stem + ".CSV";
  std::string hub = Stem(files);
  if (hub.size() + tail.size() > kMaxFileName) hub.resize(kMaxFileName - tail.size());
  return hub + tail;
}

void ReportViews::Prepare(const RunOptions& opt) {
  html_ = opt.HtmlOutput;
  csv_ = opt.CsvOutput;
  platform::RefuseUnlessRegular(kDayTableFile);
  kept_days_ = platform::WorkFileExists(kDayTableFile);
}

void ReportViews::AfterCallReports(kit::Table& call) {
  if (!Shown()) return;
  data_.calls.clear();
  for (call.GetRec(kit::Move::Top); !call.Eof(); call.GetRec(kit::Move::Next)) {
    HostCalls host;
    host.host = Stored(call, "HOST");
    host.ok = Figure(call, "RES0");
    host.failed = Figure(call, "RES2");
    host.partial = Figure(call, "RES1");
    host.fatal = Figure(call, "RES127");
    host.unknown = Figure(call, "RES255");
    int64_t calls = 0;
    AddFieldValue(calls, call.FieldView("ORIGINATE"));
    AddFieldValue(calls, call.FieldView("ANSWER"));
    host.calls = calls;
    host.connect = Figure(call, "TOT_DURAT");
    data_.calls.push_back(std::move(host));
  }
}

void ReportViews::AfterMessageReports(WorkTables& tables, const ReaderState& rd, const MsgTotals& totals) {
  if (!Shown()) return;
  data_.messages_counted = totals.ALL;
  data_.messages.clear();
  kit::Table& hubs = tables.HUBS;
  for (hubs.GetRec(kit::Move::Top); !hubs.Eof(); hubs.GetRec(kit::Move::Next))
    data_.messages.push_back({Stored(hubs, "HOST"), Figure(hubs, "MSG_SENT"), Figure(hubs, "MSG_REC")});
  // The walk of TOP 20 USERS: ROUTE by decreasing TOTALMSG, the hub's own users.
  data_.top_users.clear();
  kit::Table& route = tables.ROUTE;
  route.SetOrder(2);
  route.GetRec(kit::Move::Top);
  route.GetRec(kit::Move::Bottom);
  while (!route.Bof() && data_.top_users.size() < 20) {
    if (RouteHost(route.FieldGet("WORKGROUP")) == rd.HubHostName)
      data_.top_users.push_back(
          {Stored(route, "USER"), Figure(route, "TOTALMSG"), Figure(route, "SENT"), Figure(route, "RECEIVED")});
    route.GetRec(kit::Move::Previous);
  }
}

void ReportViews::AfterTransferReport(kit::Table& trans) {
  if (!Shown()) return;
  data_.transfers.clear();
  for (trans.GetRec(kit::Move::Top); !trans.Eof(); trans.GetRec(kit::Move::Next))
    data_.transfers.push_back(
        {Stored(trans, "HOST"), Figure(trans, "INBOUND"), Figure(trans, "OUTBOUND"), Figure(trans, "BYTES")});
}

void ReportViews::Write(const RunOptions& opt, const ReportFiles& files, const ReaderState& rd, kit::KitErrors& errors,
                        platform::Console& console, std::vector<std::string>& land, std::vector<std::string>& erase) {
  if (!Shown() && !kept_days_) return;
  // The traffic of the runs: the kept days under APPEND, and this run's.
  DayTraffic& all = data_.traffic;
  all = DayTraffic{};
  if (opt.AppendMode && platform::TakeKeptFile(kDayTableFile)) LoadDayTable(all, errors);
  all.Add(traffic_);
  if (opt.KeepWorkFiles) {
    SaveDayTable(all, errors);
    land.push_back(kDayTableFile);
  } else {
    erase.push_back(kDayTableFile);
  }
  if (!Shown()) return;

  std::vector<std::string> csv_names;
  if (csv_) {
    for (const CsvTable& table : CsvTables(collector_.reports(), all)) {
      const std::string name = CsvName(files, table.stem);
      WriteFile(name, table.text);
      land.push_back(name);
      csv_names.push_back(name);
    }
  }
  if (html_) {
    const std::string name = HtmlName(files);
    const std::string program = kVersionLine;
    const std::string day_table = kDayTableFile;
    // The error log is read twice, to count its lines and as the page is written:
    // it can be long, and the page streams through its file's buffer.
    const std::size_t error_lines = ForEachLine(files.ErrorName, [](std::string_view) {});
    const std::function<void(const TextOut&)> error_log = [&files](const TextOut& line) {
      ForEachLine(files.ErrorName, line);
    };
    const HtmlPage page{rd.HubHostName, program,         collector_.reports(), collector_.closing(),
                        data_,          files.ErrorName, error_lines,          error_log,
                        csv_names,      day_table};
    platform::TextWriter file;
    CreateFile(file, name);
    WriteHtmlReport(page, [&file, &name](std::string_view piece) {
      if (!file.Write(piece)) IoFailure(errno, name);
    });
    CloseFile(file, name);
    land.push_back(name);
    console.WriteLine("HTML report saved in " + name + ".");
  }
  if (csv_) console.WriteLine("CSV tables saved in " + CsvName(files, "*") + ".");
}

}  // namespace veskor
