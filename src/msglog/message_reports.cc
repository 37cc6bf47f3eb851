// The message reports. Each has the same frame: the printed report begins, the
// header block, its own lines, one blank line, the printed report ends and the
// closing prompt. Rows are read from the work tables in the order of their index.
#include "msglog/message_reports.h"

#include <cstdint>

#include "base/text_ops.h"
#include "report/report_lines.h"

namespace veskor {

namespace {

// Turns message totals and the HUBS and ROUTE records into four fixed-width reports, written line
// by line through one ReportOutput. MessageReports runs them in sequence; each opens with
// BeginReport, emits its headings and rows, and closes with EndReport. The hub name comes from the
// ReaderState, both for the texts and for choosing rows in TopUsers. ROUTE is shared by two
// reports, and its selected order and current record carry over from one to the next, so the
// sequence of calls matters.
constexpr std::string_view kUserColumns = "User       Host       Totals     #Sent    #Rec";
// The first four characters steer EmitLine and do not reach the text report, which gets just the
// 47 dashes that follow.
constexpr std::string_view kUserRule = "~ 5=-----------------------------------------------";

void BeginReport(ReportOutput& out, ReaderState& rd, std::string_view title, std::string_view underline) {
  out.BeginPrintedReport(title);
  out.ReportHeader(title, underline, rd);
}

void EndReport(ReportOutput& out, std::string_view prompt) {
  // Emitted before EndPrintedReport so that the blank line still belongs to the printed report;
  // the prompt comes after and stays out of it.
  out.EmitLine("` ");
  out.EndPrintedReport();
  out.ClosingPrompt(prompt);
}

// One row of MAIL ROUTING STATS and TOP 20 USERS for ROUTE's current record.
std::string RouteRow(kit::Table& route) {
  // Reads whichever record is current, so the caller must have positioned ROUTE first. A row looks
  // like "BOB     |HUB1     |         1|       1|       0".
  return LeftAlign(TrimRight(route.FieldGet("USER")), 8) + "|" + LeftAlign(RouteHost(route.FieldGet("WORKGROUP")), 9) +
         "|" + RightAlign(route.FieldGet("TOTALMSG"), 10) + "|" + RightAlign(route.FieldGet("SENT"), 8) + "|" +
         RightAlign(route.FieldGet("RECEIVED"), 8);
}

}  // namespace

// Pos counts from 1, so subtracting 1 drops the "@" itself: for " HUB1@BOB" it gives 6, Copy takes
// the five characters " HUB1", and TrimLeft leaves "HUB1". The trimming lets keys with and without
// a leading blank compare equal to a plain host name.
std::string RouteHost(std::string_view workgroup) { return TrimLeft(Copy(workgroup, 1, Pos("@", workgroup) - 1)); }

void MessageReports(ReportOutput& out, WorkTables& tables, ReaderState& rd, const MsgTotals& totals) {
  out.SetColours(platform::kWhite, platform::kBlue);
  out.ClearScreen();
  // This report starts no new screen page itself, unlike the other three, because the screen has
  // just been cleared.
  MessageTotalReport(out, rd, totals);
  MessagesByHost(out, tables.HUBS, rd);
  // Must run before TopUsers: it walks ROUTE in whatever order is selected, and TopUsers leaves
  // the order by totals behind.
  MailRoutingStats(out, tables.ROUTE, rd);
  TopUsers(out, tables.ROUTE, rd);
  out.ReportEndRule();
}

void MessageTotalReport(ReportOutput& out, ReaderState& rd, const MsgTotals& t) {
  const std::string& hub = rd.HubHostName;
  BeginReport(out, rd, "MESSAGE TOTAL REPORT", "~~~~~~~ ~~~~~ ~~~~~~");
  out.EmitLine("%!This report shows totals for all messages routed by " + hub + ".");
  out.EmitLine(" ");
  out.EmitLine("Message Totals");
  out.EmitLine("~ 2======================");
  out.EmitLine("All        |" + IntText(t.ALL, 9));
  out.EmitLine("~ 2=---------------------");
  out.EmitLine("Received   |" + IntText(t.RECEIVED, 9));
  out.EmitLine("Sent       |" + IntText(t.SENT, 9));
  out.EmitLine("Internal   |" + IntText(t.INTERNAL, 9));
  out.EmitLine("HVia       |" + IntText(t.HVIA, 9));
  out.EmitLine("~ 2======================");
  out.EmitLine(" ");
  out.EmitLine("Receive ONLY stats");
  out.EmitLine("~ 2======================");
  out.EmitLine("Bytes-Rec. |" + IntText(t.BYTES_REC, 9));
  out.EmitLine("Attachments|" + IntText(t.ATTACH, 9));
  out.EmitLine("~ 2======================");
  out.EmitLine(" ");
  out.EmitLine("Message Errors");
  out.EmitLine("~ 3===============================");
  out.EmitLine("UnReachable Hosts      |" + IntText(t.UNREACH, 6));
  out.EmitLine("No Rights              |" + IntText(t.NO_RIGHTS, 6));
  out.EmitLine("Undeliverable Mail     |" + IntText(t.UNDELIV, 6));
  out.EmitLine("~ 3===============================");
  // Summed in 64 bits: three wrapped counters must not overflow the test.
  int64_t errors = int64_t{t.UNREACH} + t.NO_RIGHTS + t.UNDELIV;
  // The error file as written on disk (its name is made safe when the hub's is not).
  const std::string& on_disk = out.files().ErrorName;
  // With no recorded file name the note falls back to the hub name plus ".ERR", for example
  // HUB1.ERR.
  const std::string error_file = on_disk.empty() ? hub + ".ERR" : on_disk;
  if (errors > 0) out.EmitLine("!NOTE: descriptions of these errors in " + error_file);
  EndReport(out, "Routing totals report complete ... press any key to continue");
}

void MessagesByHost(ReportOutput& out, kit::Table& hubs, ReaderState& rd) {
  const std::string& hub = rd.HubHostName;
  out.NewScreenPage();
  BeginReport(out, rd, "MESSAGES BY HOST", "~~~~~~~~ ~~ ~~~~~");
  out.EmitLine("%!Shows totals for messages SENT and RECEIVED by each Host.");
  out.EmitLine("%!" + hub + " is shown first, others follow alphabetically.");
  out.EmitLine("%!Every message results in 1 sent & 1 received component.");
  out.EmitLine(" ");
  out.EmitLine("Host       Msg.Sent    Msg.Rec");
  out.EmitLine("~ 3=------------------------------");
  // On an empty HUBS table Eof holds right after the move to the top, so the headings and both
  // rules appear without rows.
  for (hubs.GetRec(kit::Move::Top); !hubs.Eof(); hubs.GetRec(kit::Move::Next))
    out.EmitLine(LeftAlign(TrimRight(hubs.FieldGet("HOST")), 8) + "|" + RightAlign(hubs.FieldGet("MSG_SENT"), 10) +
                 "|" + RightAlign(hubs.FieldGet("MSG_REC"), 10));
  out.EmitLine("~ 3-------------------------------");
  EndReport(out, kReportCompletePrompt);
}

void MailRoutingStats(ReportOutput& out, kit::Table& route, ReaderState& rd) {
  const std::string& hub = rd.HubHostName;
  // The sums are 64 bits wide and gathered in the same pass that prints the rows, so the TOTALS
  // line covers exactly the records listed.
  int64_t total = 0, sent = 0, received = 0;
  out.NewScreenPage();
  BeginReport(out, rd, "MAIL ROUTING STATS", "~~~~ ~~~~~~~ ~~~~~");
  out.EmitLine("%!Routing Records record the routing of individual mail items.");
  out.EmitLine("%!Users are shown alphabetically, grouped by host. Users at");
  out.EmitLine("%!" + hub + " are shown first, other hosts follow alphabetically.");
  out.EmitLine(" ");
  out.EmitLine(kUserColumns);
  out.EmitLine(kUserRule);
  for (route.GetRec(kit::Move::Top); !route.Eof(); route.GetRec(kit::Move::Next)) {
    AddFieldValue(total, route.FieldGet("TOTALMSG"));
    AddFieldValue(sent, route.FieldGet("SENT"));
    AddFieldValue(received, route.FieldGet("RECEIVED"));
    out.EmitLine(RouteRow(route));
  }
  out.EmitLine("~ 5------------------------------------------------");
  // The widths repeat those of RouteRow (8, 9, 10, 8, 8) to keep the bars aligned; change them
  // together.
  out.EmitLine("TOTALS  |    -    |" + IntText(total, 10) + "|" + IntText(sent, 8) + "|" + IntText(received, 8));
  out.EmitLine(kUserRule);
  EndReport(out, kReportCompletePrompt);
}

void TopUsers(ReportOutput& out, kit::Table& route, ReaderState& rd) {
  const std::string& hub = rd.HubHostName;
  out.NewScreenPage();
  BeginReport(out, rd, "TOP 20 USERS", "~~~ ~~ ~~~~~");
  out.EmitLine(kUserColumns);
  out.EmitLine(kUserRule);
  // This order rises by total, so the walk starts at the bottom and goes backwards to print the
  // largest totals first.
  route.SetOrder(2);
  route.GetRec(kit::Move::Top);
  route.GetRec(kit::Move::Bottom);
  int rows = 0;
  while (!route.Bof()) {
    // Records of other hosts are passed over without using up one of the twenty places, so the
    // walk may read many more than twenty records.
    if (RouteHost(route.FieldGet("WORKGROUP")) == hub) {
      out.EmitLine(RouteRow(route));
      // Stops after the twentieth printed row; with fewer matching users the loop runs on until
      // Bof.
      if (++rows == 20) break;
    }
    route.GetRec(kit::Move::Previous);
  }
  out.EmitLine(kUserRule);
  EndReport(out, kReportCompletePrompt);
}

}  // namespace veskor
