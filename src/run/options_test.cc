/*
 * Runs ParseOptions over two tables of parameter lists and compares the resulting options with the
 * expected ones. The cases pin down which parameters are looked at, which spellings count, and how
 * the values of HUB=, START= and END= are cut. No input file is opened and no date is converted,
 * so dates are compared as text.
 */
#include "run/options.h"

#include <gtest/gtest.h>

namespace veskor {
namespace {

TEST(ParseOptions, TableOfParameters) {
  // A field that a case does not set must come back with its default, which for the dates is
  // 01/01/90 and 31/12/99. APPEND=1 expects the end text 1 because the parameter also contains
  // END=, and the options are tested independently of each other.
  struct Case {
    std::vector<std::string> params;
    bool prn, nopause, keep, append;
    std::string series, hub, start, end;
  } cases[] = {
      {{"KEEP"}, false, false, false, false, "KEEP", "", "01/01/90", "31/12/99"},  // one parameter: no options
      {{"PRN", "X"}, true, false, false, false, "PRN", "", "01/01/90", "31/12/99"},
      {{"S", "HUB=12"}, false, false, false, false, "S", "02", "01/01/90", "31/12/99"},
      {{"S", "HUB="}, false, false, false, false, "S", "0=", "01/01/90", "31/12/99"},
      {{"S", "hub=3"}, false, false, false, false, "S", "03", "01/01/90", "31/12/99"},
      {{"S", "APPEND=1"}, false, false, false, true, "S", "", "01/01/90", "1"},
      {{"S", "START=01/01/1993"}, false, false, false, false, "S", "", "01/01/1993", "31/12/99"},
      {{"S", "START=01/01/19934567"}, false, false, false, false, "S", "", "01/01/1993", "31/12/99"},
      {{"S", "Keep", "Prn", "NoPause"}, false, false, false, false, "S", "", "01/01/90", "31/12/99"},
      {{"S", "keep", "prn", "nopause", "append"}, true, true, true, true, "S", "", "01/01/90", "31/12/99"},
      {{"S", "END=01/02/93", "END=05/02/93"}, false, false, false, false, "S", "", "01/01/90", "05/02/93"},
      {{"S", "1", "2", "3", "4", "5", "6", "7", "KEEP"},
       false,
       false,
       false,
       false,
       "S",
       "",
       "01/01/90",
       "31/12/99"},  // a ninth parameter is never looked at
      {{"S", "1", "2", "3", "4", "5", "6", "KEEP"}, false, false, true, false, "S", "", "01/01/90", "31/12/99"},
      {{"S", "XKEEP"}, false, false, false, false, "S", "", "01/01/90", "31/12/99"},
  };
  for (const Case& c : cases) {
    RunOptions opt = ParseOptions(c.params);
    std::string label;
    for (const auto& p : c.params) label += p + " ";
    // Adds the parameters to the message of each check below that fails; without it, eight checks
    // in a loop would not tell which case broke.
    SCOPED_TRACE(label);
    EXPECT_EQ(opt.SeriesName, c.series);
    EXPECT_EQ(opt.PrinterOutput, c.prn);
    EXPECT_EQ(opt.NoPause, c.nopause);
    EXPECT_EQ(opt.KeepWorkFiles, c.keep);
    EXPECT_EQ(opt.AppendMode, c.append);
    EXPECT_EQ(opt.HubSuffix, c.hub);
    EXPECT_EQ(opt.StartText, c.start);
    EXPECT_EQ(opt.EndText, c.end);
  }
}

TEST(ParseOptions, QuietAsTheOtherWordOptions) {
  // Quiet has a table of its own, so the cases above need no further column.
  struct Case {
    std::vector<std::string> params;
    bool quiet;
  } cases[] = {
      {{"QUIET"}, false},  // one parameter: the series
      {{"S", "QUIET"}, true},
      {{"S", "quiet"}, true},
      {{"QUIET", "X"}, true},  // the first parameter is tested too
      {{"S", "Quiet"}, false},
      {{"S", "QUIETLY"}, false},  // the whole parameter, as NOPAUSE
      {{"S", "1", "2", "3", "4", "5", "6", "QUIET"}, true},
      {{"S", "1", "2", "3", "4", "5", "6", "7", "QUIET"}, false},  // a ninth parameter
  };
  for (const Case& c : cases) {
    std::string label;
    for (const auto& p : c.params) label += p + " ";
    // With a single check per case, the label is streamed straight into its message.
    EXPECT_EQ(ParseOptions(c.params).Quiet, c.quiet) << label;
  }
}

}  // namespace
}  // namespace veskor
