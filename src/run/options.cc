// Banner, usage screen, options and the start of a run.
#include "run/options.h"

#include "base/day_numbers.h"
#include "base/run_end.h"
#include "base/text_ops.h"
#include "platform/files.h"

namespace veskor {

using platform::kBlack;

void ShowBanner(ReportOutput& out) {
  out.SetColours(platform::kYellow, kBlack);
  out.console().WriteLine(kVersionLine);
  out.console().WriteLine(std::string(15, '\xC4') + std::string(36, ' ') + kCredits);
  out.RestoreColours();
}

void ShowUsage(ReportOutput& out) {
  out.SetColours(platform::kWhite, kBlack);
  const std::string ten(10, ' ');
  // The texts are strings, not literals, because some are indented by a computed run of blanks;
  // empty_after puts one blank line below a text to set off the groups of the screen.
  const struct {
    std::string text;
    bool empty_after;
  } lines[] = {
      {"Function: Reads and reports stats for a set of MHS 1.5 log files.", true},
      {"Useage  : Veskor <File Series to read>  [PRN]  [NOPAUSE]  [KEEP]  [HUB=]", false},
      {std::string(40, ' ') + "[START=]  [END=]  [APPEND]", true},
      {"Params  : File Series=Name of log files to read with NO extension, include full", false},
      {std::string(22, ' ') + "path if log files not in cur. dir - e.g f:\\mhs\\HUB_NAME", false},
      {ten + "PRN ....... will send report output to HP compat laser on LPT1", false},
      {ten + "NOPAUSE ... will run VESKOR without pausing for keystrokes", false},
      {ten + "KEEP ...... will retain the VESKOR (xBase compat) work files", false},
      {ten + "HUB= ...... log file number for HUB lines 1..4  -> eg HUB=1", false},
      {ten + "START= .... start date for report as DD/MM/YY eg START=01/01/93", false},
      {ten + "END= ...... end date for report as DD/MM/YY eg END=31/01/93", false},
      {ten + "APPEND..... consolidates current report with existing work files", false},
      {ten + "(Parameters can be in any order, except for File Series)", true},
      {"Output : Reports written to disk as [Hub].TXT / [Hub].WK1 / [Hub].ERR", false},
  };
  for (const auto& line : lines) {
    out.console().WriteLine(line.text);
    if (line.empty_after) out.console().NewLine();
  }
  out.RestoreColours();
}

namespace {

// At most 10 characters after the first "=" of the parameter.
std::string AfterEquals(const std::string& param) {
  // Callers pass only a parameter with START= or END= in it, so the sign is found. With nothing
  // after it, eq + 1 equals the length and substr gives an empty text instead of throwing. Ten
  // characters hold a date with a four-digit year, such as 01/01/1993.
  std::size_t eq = param.find('=');
  return param.substr(eq + 1, 10);
}

// True when `series` ends in the extension of a file of a series (.C00, .l01, .T02:
// a C, L or T in either case and two digits) and names a file that is there.
bool NamesASeriesFile(const std::string& series) {
  const std::size_t n = series.size();
  // The least is five characters: one of a name, the dot, the letter and two digits. The length is
  // tested first because n - 4 would wrap around on a shorter text.
  if (n < 5 || series[n - 4] != '.' || series.find('/', n - 4) != std::string::npos) return false;
  // Clearing bit 0x20 makes a small ASCII letter a capital, so l (0x6C) becomes L (0x4C), while a
  // capital stays as it is.
  const char kind = static_cast<char>(series[n - 3] & ~0x20);
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if ((kind != 'C' && kind != 'L' && kind != 'T') || !digit(series[n - 2]) || !digit(series[n - 1])) return false;
  // The file is looked up last, only for a name that already has the right shape.
  return !platform::FindInputFile(series).empty();
}

}  // namespace

RunOptions ParseOptions(const std::vector<std::string>& params) {
  RunOptions opt;
  if (!params.empty()) opt.SeriesName = CutText(params[0]);
  if (params.size() < 2) return opt;
  const std::size_t last = params.size() < 8 ? params.size() : 8;
  // Index 0 is the series name and goes through the same tests: PRN X gives the series PRN and
  // turns the printer on too. Each match overwrites an earlier one, so the last END= counts.
  for (std::size_t i = 0; i < last; ++i) {
    const std::string& p = params[i];
    if (p == "NOPAUSE" || p == "nopause") opt.NoPause = true;
    if (p == "PRN" || p == "prn") opt.PrinterOutput = true;
    if (p == "KEEP" || p == "keep") opt.KeepWorkFiles = true;
    // Only the last character is used, so HUB=3 gives 03 and HUB=12 gives 02. A parameter that
    // contains HUB= is not empty, which back() needs.
    if (Contains(p, "HUB=") || Contains(p, "hub=")) opt.HubSuffix = std::string("0") + p.back();
    if (Contains(p, "START=") || Contains(p, "start=")) opt.StartText = AfterEquals(p);
    if (Contains(p, "END=") || Contains(p, "end=")) opt.EndText = AfterEquals(p);
    if (Contains(p, "APPEND") || Contains(p, "append")) opt.AppendMode = true;
    if (p == "QUIET" || p == "quiet") opt.Quiet = true;
    if (p == "HTML" || p == "html") opt.HtmlOutput = true;
    if (p == "CSV" || p == "csv") opt.CsvOutput = true;
  }
  return opt;
}

void StartMessages(const RunOptions& opt, ReportOutput& out) {
  platform::Console& con = out.console();
  con.WriteLine("Reading MHS log file series : " + opt.SeriesName);
  con.NewLine();
  if (opt.HubSuffix.size() > 1) con.WriteLine("Working on records for MHS hub number " + opt.HubSuffix);
  if (opt.NoPause) con.WriteLine("Program will not pause for user input.");
  if (opt.Quiet) con.WriteLine("Quiet run: only problems, counted by kind, and the summary follow.");
  if (opt.PrinterOutput) out.PrinterSetup();
  if (opt.KeepWorkFiles) con.WriteLine("xBase workfiles will NOT be erased.");
  con.NewLine();
}

void BuildSeriesNames(RunOptions& opt) {
  if (opt.HubSuffix.empty()) {
    opt.CallFileName = opt.SeriesName + ".C00";
    opt.LogFileName = opt.SeriesName + ".L00";
    opt.TransferFileName = opt.SeriesName + ".T00";
  } else {
    opt.CallFileName = opt.SeriesName + ".C" + opt.HubSuffix;
    opt.LogFileName = opt.SeriesName + ".L" + opt.HubSuffix;
    opt.TransferFileName = opt.SeriesName + ".T" + opt.HubSuffix;
  }
  for (std::string* name : {&opt.CallFileName, &opt.LogFileName, &opt.TransferFileName}) {
    // The extension is considered only once a built name is not found. For the series NORTH.C00
    // without HUB=, the first name tried is NORTH.C00.C00; if that is missing while NORTH.C00
    // exists, the run ends with a line that names the series NORTH.
    if (platform::FindInputFile(*name).empty() && NamesASeriesFile(opt.SeriesName)) {
      const std::string series = opt.SeriesName.substr(0, opt.SeriesName.size() - 4);
      AbortNotFound(
          *name, {opt.SeriesName + " is a file of the series " + series + ": name the series without its extension."});
    }
    *name = platform::RequireInputFile(*name, *name);  // the name it was found under
  }
}

void SetDateWindow(RunOptions& opt) {
  // The texts come from ParseOptions, so it must run first. The start is converted before the end,
  // so a malformed START= ends the run before END= is looked at.
  opt.StartDay = DateToDay(opt.StartText, true);
  opt.EndDay = DateToDay(opt.EndText, true);
}

}  // namespace veskor
