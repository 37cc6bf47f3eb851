// The message reports. Each has the same frame: the printed report begins, the
// header block, its own lines, one blank line, the printed report ends and the
// closing prompt. Rows are read from the work tables in the order of their index.
#include "msglog/message_reports.h"

#include <cstdint>

#include "report/report_lines.h"
#include "run/run.h"
#include "base/text_ops.h"
#include "worktables/work_tables.h"

namespace veskor {

namespace {

constexpr std::string_view kUserColumns = "User       Host       Totals     #Sent    #Rec";
constexpr std::string_view kUserRule = "~ 5=-----------------------------------------------";

void BeginReport(Run& run, std::string_view title, std::string_view underline) {
  BeginPrintedReport(run, title);
  ReportHeader(run, title, underline);
}

void EndReport(Run& run, std::string_view prompt) {
  EmitLine(run, "` ");
  EndPrintedReport(run);
  ClosingPrompt(run, prompt);
}

void NewScreen(Run& run) {
  run.con.ClearScreen();
  run.ScreenLines = 0;
}

// One row of MAIL ROUTING STATS and TOP 20 USERS for ROUTE's current record.
std::string RouteRow(kit::Table& route) {
  return LeftAlign(TrimRight(route.FieldGet("USER")), 8) + "|" + LeftAlign(RouteHost(route.FieldGet("WORKGROUP")), 9) +
         "|" + RightAlign(route.FieldGet("TOTALMSG"), 10) + "|" + RightAlign(route.FieldGet("SENT"), 8) + "|" +
         RightAlign(route.FieldGet("RECEIVED"), 8);
}

}  // namespace

std::string RouteHost(std::string_view workgroup) {
  return TrimLeft(Copy(workgroup, 1, Pos("@", workgroup) - 1));
}

void MessageReports(Run& run) {
  SetColours(run, 15, 1);
  run.con.ClearScreen();
  MessageTotalReport(run);
  MessagesByHost(run);
  MailRoutingStats(run);
  TopUsers(run);
  ReportEndRule(run);
}

void MessageTotalReport(Run& run) {
  const MsgTotals& t = run.msg;
  const std::string& hub = run.rd.HubHostName;
  BeginReport(run, "MESSAGE TOTAL REPORT", "~~~~~~~ ~~~~~ ~~~~~~");
  EmitLine(run, "%!This report shows totals for all messages routed by " + hub + ".");
  EmitLine(run, " ");
  EmitLine(run, "Message Totals");
  EmitLine(run, "~ 2======================");
  EmitLine(run, "All        |" + IntText(t.ALL, 9));
  EmitLine(run, "~ 2=---------------------");
  EmitLine(run, "Received   |" + IntText(t.RECEIVED, 9));
  EmitLine(run, "Sent       |" + IntText(t.SENT, 9));
  EmitLine(run, "Internal   |" + IntText(t.INTERNAL, 9));
  EmitLine(run, "HVia       |" + IntText(t.HVIA, 9));
  EmitLine(run, "~ 2======================");
  EmitLine(run, " ");
  EmitLine(run, "Receive ONLY stats");
  EmitLine(run, "~ 2======================");
  EmitLine(run, "Bytes-Rec. |" + IntText(t.BYTES_REC, 9));
  EmitLine(run, "Attachments|" + IntText(t.ATTACH, 9));
  EmitLine(run, "~ 2======================");
  EmitLine(run, " ");
  EmitLine(run, "Message Errors");
  EmitLine(run, "~ 3===============================");
  EmitLine(run, "UnReachable Hosts      |" + IntText(t.UNREACH, 6));
  EmitLine(run, "No Rights              |" + IntText(t.NO_RIGHTS, 6));
  EmitLine(run, "Undeliverable Mail     |" + IntText(t.UNDELIV, 6));
  EmitLine(run, "~ 3===============================");
  // Summed in 64 bits: three wrapped counters must not overflow the test.
  int64_t errors = int64_t{t.UNREACH} + t.NO_RIGHTS + t.UNDELIV;
  // The error file as written on disk (its name is made safe when the hub's is not).
  const std::string error_file = run.out.ErrorName.empty() ? hub + ".ERR" : run.out.ErrorName;
  if (errors > 0) EmitLine(run, "!NOTE: descriptions of these errors in " + error_file);
  EndReport(run, "Routing totals report complete ... press any key to continue");
}

void MessagesByHost(Run& run) {
  const std::string& hub = run.rd.HubHostName;
  NewScreen(run);
  BeginReport(run, "MESSAGES BY HOST", "~~~~~~~~ ~~ ~~~~~");
  EmitLine(run, "%!Shows totals for messages SENT and RECEIVED by each Host.");
  EmitLine(run, "%!" + hub + " is shown first, others follow alphabetically.");
  EmitLine(run, "%!Every message results in 1 sent & 1 received component.");
  EmitLine(run, " ");
  EmitLine(run, "Host       Msg.Sent    Msg.Rec");
  EmitLine(run, "~ 3=------------------------------");
  kit::Table& hubs = run.tables->HUBS;
  for (hubs.GetRec(kit::Move::Top); !hubs.Eof(); hubs.GetRec(kit::Move::Next))
    EmitLine(run, LeftAlign(TrimRight(hubs.FieldGet("HOST")), 8) + "|" + RightAlign(hubs.FieldGet("MSG_SENT"), 10) +
                      "|" + RightAlign(hubs.FieldGet("MSG_REC"), 10));
  EmitLine(run, "~ 3-------------------------------");
  EndReport(run, kReportCompletePrompt);
}

void MailRoutingStats(Run& run) {
  const std::string& hub = run.rd.HubHostName;
  int32_t total = 0, sent = 0, received = 0;
  NewScreen(run);
  BeginReport(run, "MAIL ROUTING STATS", "~~~~ ~~~~~~~ ~~~~~");
  EmitLine(run, "%!Routing Records record the routing of individual mail items.");
  EmitLine(run, "%!Users are shown alphabetically, grouped by host. Users at");
  EmitLine(run, "%!" + hub + " are shown first, other hosts follow alphabetically.");
  EmitLine(run, " ");
  EmitLine(run, kUserColumns);
  EmitLine(run, kUserRule);
  kit::Table& route = run.tables->ROUTE;
  for (route.GetRec(kit::Move::Top); !route.Eof(); route.GetRec(kit::Move::Next)) {
    AddFieldValue(total, route.FieldGet("TOTALMSG"));
    AddFieldValue(sent, route.FieldGet("SENT"));
    AddFieldValue(received, route.FieldGet("RECEIVED"));
    EmitLine(run, RouteRow(route));
  }
  EmitLine(run, "~ 5------------------------------------------------");
  EmitLine(run, "TOTALS  |    -    |" + IntText(total, 10) + "|" + IntText(sent, 8) + "|" + IntText(received, 8));
  EmitLine(run, kUserRule);
  EndReport(run, kReportCompletePrompt);
}

void TopUsers(Run& run) {
  const std::string& hub = run.rd.HubHostName;
  NewScreen(run);
  BeginReport(run, "TOP 20 USERS", "~~~ ~~ ~~~~~");
  EmitLine(run, kUserColumns);
  EmitLine(run, kUserRule);
  kit::Table& route = run.tables->ROUTE;
  route.SetOrder(2);
  route.GetRec(kit::Move::Top);
  route.GetRec(kit::Move::Bottom);
  int rows = 0;
  while (!route.Bof()) {
    if (RouteHost(route.FieldGet("WORKGROUP")) == hub) {
      EmitLine(run, RouteRow(route));
      if (++rows == 20) break;
    }
    route.GetRec(kit::Move::Previous);
  }
  EmitLine(run, kUserRule);
  EndReport(run, kReportCompletePrompt);
}

}  // namespace veskor
