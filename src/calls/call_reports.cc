// The two call reports, read from CALL in HOST order: CALL RECORD LOG (calls by
// direction and result, totals by kind of connection) and HOST CALL STATS (times,
// failure rate, average set-up time). Figures are rounded half away from zero on
// their decimal value: whole-number inputs are divided exactly in integers, so
// 2.25 is written 2.3 and 12.125 is written 12.13 although neither is exact in binary.
#include "calls/call_reports.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

#include "base/text_ops.h"
#include "report/report_lines.h"
#include "report/report_output.h"
#include "worktables/work_tables.h"

namespace veskor {

namespace {

// CallRecordLog draws this under the column heads and again below the TOTALS line. The rule above
// TOTALS is a separate literal without the "=", so a change of width has to be made in both
// places.
constexpr std::string_view kLogRule = "~10=-----------------------------------------------------------------------";
constexpr std::string_view kBlockRule = "~ 2====================";
constexpr std::string_view kStatsRule =
    "~ 8=----------------------------------------------------------------------------";

// A number read from a CALL field for the statistics: leading blanks, a sign,
// digits with an optional fraction and exponent. `whole` is set when the text is a
// plain whole number, which then is exact in `integer`.
struct FieldNumber {
  double value = 0;
  // True by default, so a text that is no number counts as an exact 0 and does not push the host's
  // other figures onto the floating-point path.
  bool whole = true;
  int64_t integer = 0;
};

// Tries the text as a whole number first and otherwise checks its shape by hand before converting
// it. The check is needed because strtod alone would also take forms such as "inf" or hex, and
// would stop quietly at trailing characters: "12x" gives 0 here, not 12.
FieldNumber ReadFieldNumber(std::string_view stored) {
  std::string text = TrimRight(stored);
  FieldNumber number;
  int64_t integer;
  // Fifteen digits stay below 2^53, so the copy in `value` is as exact as `integer`. A longer
  // whole number falls through to the scan below and comes out as a double with `whole` false.
  if (ParseInteger(text, -999999999999999LL, 999999999999999LL, integer)) {
    number.integer = integer;
    number.value = static_cast<double>(integer);
    return number;
  }
  // Not a whole number: a decimal fraction or exponent form, else 0.
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  std::size_t start = i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  }
  // The exponent is taken in only when at least one digit follows it. For "1.5e", `i` stays on the
  // "e", the test for the end of the text fails and the result is 0.
  if (digits > 0 && i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    std::size_t exp_digits = 0;
    while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j, ++exp_digits;
    if (exp_digits > 0) i = j;
  }
  number.integer = 0;
  if (digits == 0 || i != text.size()) return number;  // not a number: 0, whole
  double value = std::strtod(text.c_str() + start, nullptr);
  // A number too large for a double, such as "1e999", is also returned as an exact 0, which keeps
  // infinity out of the sums and ratios.
  if (!std::isfinite(value)) return number;
  number.value = value;
  number.whole = false;
  return number;
}

// The decimal digits of a non-negative value with `decimals` places, as printf
// writes them (the caller has rounded already).
std::string FormatDouble(double value, int decimals) {
  // The first call only measures: a large double can need hundreds of digits, so no fixed buffer
  // is assumed. The extra byte is for the terminating null.
  int size = std::snprintf(nullptr, 0, "%.*f", decimals, value);
  std::vector<char> buffer(static_cast<std::size_t>(size) + 1);
  std::snprintf(buffer.data(), buffer.size(), "%.*f", decimals, value);
  return std::string(buffer.data());
}

// "-" and then `text`, built front to back (GCC 12 warns falsely, -Wrestrict, about
// an insert at the front).
std::string Negated(const std::string& text) {
  std::string negated = "-";
  negated += text;
  return negated;
}

// numerator / denominator (not 0) written with `decimals` places, the last one
// rounded half away from zero, computed exactly in integers.
std::string ExactRatio(__int128 numerator, __int128 denominator, int decimals) {
  // Moves the sign to the numerator, since the rounding below works on magnitudes only.
  if (denominator < 0) {
    numerator = -numerator;
    denominator = -denominator;
  }
  __int128 scale = 1;
  for (int i = 0; i < decimals; ++i) scale *= 10;
  bool negative = numerator < 0;
  __int128 magnitude = negative ? -numerator : numerator;
  // Computes floor(magnitude * scale / denominator + 1/2) with everything doubled, so that the
  // half stays whole. 9/4 with one place: (9 * 10 * 2 + 4) / 8 = 23, written "2.3". 128 bits are
  // needed: a 15-digit failure count times 100 for percent, 100 for two places and 2 is about
  // 2e19, beyond int64_t.
  __int128 scaled = (magnitude * scale * 2 + denominator) / (denominator * 2);
  std::string digits;
  // Takes digits from the right and runs at least decimals + 1 times, so small results keep their
  // leading zeros: 5 with two places becomes "0.05".
  for (int place = 0; place <= decimals || scaled > 0; ++place) {
    if (place == decimals && decimals > 0) digits.insert(digits.begin(), '.');
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(scaled % 10)));
    scaled /= 10;
  }
  // A negative value that rounds to zero gets no sign: -1/1000 with two places is "0.00", not
  // "-0.00".
  if (negative && digits.find_first_not_of("0.") != std::string::npos) return Negated(digits);
  return digits;
}

// A value that came from fractional inputs, written with `decimals` places, the
// half rounded away from zero; a relative epsilon of 1e-12 absorbs binary error.
std::string ApproxValue(double value, int decimals) {
  double scale = std::pow(10.0, decimals);
  double magnitude = std::fabs(value) * scale;
  // The epsilon matters for values stored just under a half: 1.005 * 100 is 100.49999999999999 in
  // binary, which would round down to 1.00; raised by 1e-12 of itself it gives 101, so "1.01". The
  // sign test below uses the rounded value, so here too a zero is written without a minus.
  double rounded = std::floor(magnitude * (1 + 1e-12) + 0.5);
  std::string text = FormatDouble(rounded / scale, decimals);
  if (value < 0 && rounded != 0) return Negated(text);
  return text;
}

}  // namespace

HostFigures ComputeHostFigures(std::string_view res0, std::string_view res2, std::string_view tot_durat,
                               std::string_view in_durat, std::string_view out_durat) {
  FieldNumber ok = ReadFieldNumber(res0), fail = ReadFieldNumber(res2), tot = ReadFieldNumber(tot_durat),
              in = ReadFieldNumber(in_durat), out = ReadFieldNumber(out_durat);
  HostFigures figures;
  // One fractional input sends all the figures of the host through ApproxValue, because the
  // integer of a fractional field is 0 and must not reach ExactRatio.
  bool exact = ok.whole && fail.whole && tot.whole && in.whole && out.whole;
  if (exact)
    figures.total_calls = ExactRatio(__int128{ok.integer} + fail.integer, 1, 0);
  else
    figures.total_calls = ApproxValue(ok.value + fail.value, 0);
  figures.total_calls = RightAlign(figures.total_calls, 5);

  // The average divides by the successful calls, so it needs a count above zero.
  if (ok.value > 0) {
    double calls = ok.value + fail.value;
    if (calls == 0)  // only a kept table with a negative failure count gets here
      figures.fail_percent = "N/A";
    else if (exact)
      figures.fail_percent = ExactRatio(__int128{fail.integer} * 100, __int128{ok.integer} + fail.integer, 2);
    else
      figures.fail_percent = ApproxValue(fail.value / calls * 100, 2);
    if (exact)
      figures.average_setup = ExactRatio(__int128{tot.integer} - (__int128{in.integer} + out.integer), ok.integer, 1);
    else
      figures.average_setup = ApproxValue((tot.value - (in.value + out.value)) / ok.value, 1);
    figures.average_setup = RightAlign(figures.average_setup, 5);
  } else {
    // Reached whenever no call succeeded, even if none is counted as failed: a host with RES0 and
    // RES2 both blank shows 0 calls and 100.00 percent.
    figures.fail_percent = "100.00";
    figures.average_setup = "N/A";
  }
  return figures;
}

// The names are padded to seven characters to keep the report column straight, and CallRecordLog
// compares against the same texts, blanks included. A name changed here must be changed there too,
// or its hosts drop out of the totals by kind.
std::string ConnectionName(std::string_view con_type) {
  int64_t code;
  // A blank CON_TYPE therefore gives code 0 and is listed as Local, not as Unknown.
  ParseInteger(TrimRight(con_type), INT64_MIN / 2, INT64_MAX / 2, code);  // 0 when not a number
  switch (code) {
    case 0:
      return "Local  ";
    case 1:
    case 2:
      return "Remote ";
    case 3:
      return "Int-Net";
    case 4:
    case 5:
      return "Gateway";
    case 10:
      return "Discard";
    default:
      return "Unknown";
  }
}

// Prints one line per CALL row and adds up the totals in the same pass, so an empty table still
// gives a full report of zeros. ReadCallFile must have run before, as it fills the host name and
// session error count taken from `rd`. The colours set here are still in force on return;
// HostCallStats is the one that ends by restoring them.
void CallRecordLog(ReportOutput& out, kit::Table& call, ReaderState& rd) {
  out.SetColours(platform::kWhite, platform::kBlue);
  out.BeginPrintedReport("CALL RECORD LOG");
  out.NewScreenPage();
  int64_t originated = 0, answered = 0, ok = 0, failed = 0, partial = 0, fatal = 0, unknown = 0;
  // Discard and Unknown hosts have no counter here, so the totals by kind can be smaller than
  // those on the TOTALS line, which take in every row.
  int64_t local_hosts = 0, remote_hosts = 0, internet_hosts = 0, gateway_hosts = 0;
  int64_t local_calls = 0, remote_in = 0, remote_out = 0, internet_in = 0, internet_out = 0, gateway_calls = 0;

  out.ReportHeader("CALL RECORD LOG", "~~~~ ~~~~~~ ~~~", rd);
  out.EmitLine("%!This report shows every call to/from a host connectivity");
  out.EmitLine("%!manager and includes all internet and gateway sessions.");
  out.EmitLine("` ");
  out.EmitLine("Host       Connect SMF #Out   #Ans   #OK    #FAIL  #PART  #FATL  #UNKN");
  out.EmitLine(kLogRule);

  call.GetRec(kit::Move::Top);
  while (!call.Eof()) {
    std::string kind = ConnectionName(call.FieldGet("CON_TYPE"));
    std::string originate = call.FieldGet("ORIGINATE");
    std::string answer = call.FieldGet("ANSWER");
    std::string line = call.FieldGet("HOST") + "|" + kind + "|" + RightAlign(call.FieldGet("SESS_VER"), 3);
    // The order follows the column heads, not the result codes: RES2 (#FAIL) comes before RES1
    // (#PART). The list of counts for the TOTALS line has to keep the same order.
    for (std::string_view field : {"ORIGINATE", "ANSWER", "RES0", "RES2", "RES1", "RES127", "RES255"}) {
      line += '|';
      line += RightAlign(call.FieldView(field), 6);
    }
    out.EmitLine(line);

    if (kind == "Local  ") {
      ++local_hosts;
      // Only originated calls count for Local hosts, and likewise for Gateway hosts below; their
      // answered calls appear in the #Ans total alone.
      AddFieldValue(local_calls, originate);
    } else if (kind == "Remote ") {
      AddFieldValue(remote_in, answer);
      AddFieldValue(remote_out, originate);
      ++remote_hosts;
    } else if (kind == "Int-Net") {
      ++internet_hosts;
      AddFieldValue(internet_in, answer);
      AddFieldValue(internet_out, originate);
    } else if (kind == "Gateway") {
      ++gateway_hosts;
      AddFieldValue(gateway_calls, originate);
    }
    AddFieldValue(originated, originate);
    AddFieldValue(answered, answer);
    AddFieldValue(ok, call.FieldGet("RES0"));
    AddFieldValue(failed, call.FieldGet("RES2"));
    AddFieldValue(partial, call.FieldGet("RES1"));
    AddFieldValue(fatal, call.FieldGet("RES127"));
    AddFieldValue(unknown, call.FieldGet("RES255"));
    // Moves on only after the last field is read, since each field access above refers to the
    // current row.
    call.GetRec(kit::Move::Next);
  }

  out.EmitLine("~10------------------------------------------------------------------------");
  std::string totals = "TOTALS        -   | - |";
  bool first = true;
  for (int64_t count : {originated, answered, ok, failed, partial, fatal, unknown}) {
    if (!first) totals += "|";
    totals += IntText(count, 6);
    first = false;
  }
  out.EmitLine(totals);
  out.EmitLine(kLogRule);
  out.EmitLine(" ");
  // Counts result 0 only, so partial transfers are not among the successful calls.
  out.EmitLine("!Total successful calls in and out of " + rd.HubHostName + " :" + IntText(ok, 6));
  out.EmitLine(" ");
  out.EmitLine("!VESKOR determined Session Errors :" + IntText(rd.SessionErrors, 6));
  out.EmitLine(" ");
  out.EmitLine("Known-Hosts");
  out.EmitLine(kBlockRule);
  out.EmitLine("Local      | " + IntText(local_hosts, 6));
  out.EmitLine("Remote     | " + IntText(remote_hosts, 6));
  out.EmitLine("Internet   | " + IntText(internet_hosts, 6));
  out.EmitLine("Gateways   | " + IntText(gateway_hosts, 6));
  out.EmitLine(kBlockRule);
  out.EmitLine(" ");
  out.EmitLine("Call-Totals");
  out.EmitLine(kBlockRule);
  out.EmitLine("Local      | " + IntText(local_calls, 6));
  out.EmitLine("Remote-In  | " + IntText(remote_in, 6));
  out.EmitLine("Remote-Out | " + IntText(remote_out, 6));
  out.EmitLine("Int.net-In | " + IntText(internet_in, 6));
  out.EmitLine("Int.net-Out| " + IntText(internet_out, 6));
  out.EmitLine("Gateways   | " + IntText(gateway_calls, 6));
  out.EmitLine(kBlockRule);
  out.EmitLine("` ");
  out.EndPrintedReport();
  out.ClosingPrompt(kReportCompletePrompt);
}

// Makes a second pass over CALL, starting again from the top, and leaves all arithmetic to
// ComputeHostFigures. No totals are kept, so an empty table prints just the heads and the closing
// rule.
void HostCallStats(ReportOutput& out, kit::Table& call, ReaderState& rd) {
  out.NewScreenPage();
  out.BeginPrintedReport("HOST CALL STATS");
  out.ReportHeader("HOST CALL STATS", "~~~~ ~~~~ ~~~~~", rd);
  out.EmitLine("%!Speed     = speed in bps (Internet & Gateways - always 0).");
  out.EmitLine("%!Tot Time  = Total session time incl. call setup & hangup.");
  out.EmitLine("%!In  Time  = Total Inbound message transfer time in secs.");
  out.EmitLine("%!Out Time  = Total Outbound message transfer time in secs.");
  out.EmitLine("%!%Fail     = Percentage of calls that connected but failed.");
  out.EmitLine("%!Tot Calls = Total calls calc. as (OK + Failed Calls).");
  out.EmitLine("%!Ave Setup = Ave. time required to setup each connection.");
  out.EmitLine(" ");
  out.EmitLine("Host       Speed  Tot.Time  In.Time  Out.Time   %Fail    Tot.Calls Ave.Setup");
  out.EmitLine(kStatsRule);

  call.GetRec(kit::Move::Top);
  while (!call.Eof()) {
    std::string tot = call.FieldGet("TOT_DURAT");
    std::string in = call.FieldGet("IN_DURAT");
    std::string outbound = call.FieldGet("OUT_DURAT");
    HostFigures figures = ComputeHostFigures(call.FieldGet("RES0"), call.FieldGet("RES2"), tot, in, outbound);
    // HOST and SPEED are printed at their stored width, the rest is aligned to the heads. The time
    // columns are 9 wide, which leaves room for a sum whose field was widened from 8 to 9
    // characters. The call total arrives already aligned to 5 and is padded further to 8.
    out.EmitLine(call.FieldGet("HOST") + "|" + call.FieldGet("SPEED") + " |" + RightAlign(tot, 9) + "|" +
                 RightAlign(in, 9) + "|" + RightAlign(outbound, 9) + "|" + RightAlign(figures.fail_percent, 8) + "|" +
                 RightAlign(figures.total_calls, 8) + "|" + RightAlign(figures.average_setup, 10));
    call.GetRec(kit::Move::Next);
  }

  out.EmitLine(kStatsRule);
  out.EndPrintedReport();
  out.ClosingPrompt(kReportCompletePrompt);
  out.ReportEndRule();
  out.RestoreColours();
}

}  // namespace veskor
