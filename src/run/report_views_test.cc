// The options of the reports to look at, and the names of their files.
#include "run/report_views.h"

#include <gtest/gtest.h>

#include "run/options.h"

namespace veskor {
namespace {

TEST(ReportViews, HtmlAndCsvAreOptionsLikeTheOthers) {
  const struct {
    std::vector<std::string> params;
    bool html, csv;
  } cases[] = {
      {{"HTML"}, false, false},  // one parameter: the series
      {{"S", "HTML"}, true, false},
      {{"S", "csv"}, false, true},
      {{"S", "html", "CSV"}, true, true},
      {{"HTML", "NOPAUSE"}, true, false},  // the first parameter is looked at as well
      {{"S", "Html", "Csv"}, false, false},
      {{"S", "XHTML", "CSV2", "HTML=1"}, false, false},
      {{"S", "1", "2", "3", "4", "5", "6", "HTML"}, true, false},
      {{"S", "1", "2", "3", "4", "5", "6", "7", "HTML"}, false, false},  // a ninth parameter is never looked at
  };
  for (const auto& c : cases) {
    std::string label;
    for (const auto& p : c.params) label += p + " ";
    SCOPED_TRACE(label);
    const RunOptions opt = ParseOptions(c.params);
    EXPECT_EQ(opt.HtmlOutput, c.html);
    EXPECT_EQ(opt.CsvOutput, c.csv);
  }
}

TEST(ReportViews, FileNamesFollowTheTextReport) {
  ReportFiles files;
  files.TextName = "NORTH.TXT";
  EXPECT_EQ(HtmlName(files), "NORTH.HTM");
  EXPECT_EQ(CsvName(files, "CALLLOG"), "NORTH-CALLLOG.CSV");
  files.TextName = std::string(75, 'H') + ".TXT";  // the longest stem of a report file
  EXPECT_EQ(HtmlName(files), std::string(75, 'H') + ".HTM");
  const std::string csv = CsvName(files, "TRANSFER");
  EXPECT_EQ(csv.size(), 79u);
  EXPECT_EQ(csv, std::string(66, 'H') + "-TRANSFER.CSV");
}

}  // namespace
}  // namespace veskor
