// The charts: the scale for any largest value, the tick texts, the longest bars with
// the rest summed, and charts of 0, 1 and 200 hosts as the page draws them.
#include "report/svg_chart.h"

#include <gtest/gtest.h>

#include <regex>

namespace veskor {
namespace {

// The percentages of every rect of a colour class in the SVG text, in order.
std::vector<double> Widths(const std::string& svg, const std::string& colour) {
  std::vector<double> widths;
  // The pattern needs the attributes in exactly this order: class, x in percent, y as a whole
  // number, then width. The one group captures the width. The class name goes into the pattern as
  // it stands, so it must hold no regex metacharacters.
  const std::regex rect("<rect class=\"" + colour + "\" x=\"[0-9.]+%\" y=\"[0-9]+\" width=\"([0-9.]+)%\"");
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), rect); it != std::sregex_iterator(); ++it)
    widths.push_back(std::stod((*it)[1]));
  return widths;
}

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  // Resuming one character after each hit counts overlapping matches too.
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Host i gets 2*i OK calls and 1 failed, so its bar is 2*i + 1 long and no two hosts tie: H1 is 3
// long, H200 is 401. The bars are built shortest first, so a test of the sorting has to see them
// reversed.
BarChart Hosts(int count) {
  BarChart chart{"Calls per host", "Host", "calls", {{"OK", "k-ok"}, {"Failed", "k-fail"}}, {}};
  for (int i = 1; i <= count; ++i) chart.bars.push_back({"H" + std::to_string(i), {2 * static_cast<int64_t>(i), 1}});
  return chart;
}

TEST(SvgChart, NiceScale) {
  // A top is the largest value rounded up to a whole step. 101 needs six steps of 20, so the step
  // becomes 50 and the top 150. INT64_MAX cannot be rounded up without overflow, so there the top
  // is the value itself and the fifth step is a partial one.
  const struct {
    int64_t largest, top, step;
  } cases[] = {
      {-5, 1, 1},
      {0, 1, 1},
      {1, 1, 1},
      {5, 5, 1},
      {6, 6, 2},
      {7, 8, 2},
      {11, 15, 5},
      {99, 100, 20},
      {100, 100, 20},
      {101, 150, 50},
      {347, 400, 100},
      {3257614, 4000000, 1000000},
      {INT64_MAX, INT64_MAX, 2000000000000000000},
  };
  for (const auto& c : cases) {
    const ChartScale s = NiceScale(c.largest);
    EXPECT_EQ(s.top, c.top) << c.largest;
    EXPECT_EQ(s.step, c.step) << c.largest;
    EXPECT_GE(s.top, c.largest);
    // Rounds the division up without adding to top, which would overflow at INT64_MAX. For top 8
    // and step 2 it gives 7 / 2 + 1 = 4.
    EXPECT_LE((s.top - 1) / s.step + 1, 5) << c.largest;  // at most five steps
  }
}

TEST(SvgChart, TickTexts) {
  // A suffix appears from 10000 on, and only where the short text stays exact: 1500000 is 1.5M,
  // but 12345 keeps its digits. INT64_MIN is here because its negation does not fit an int64_t.
  const struct {
    int64_t value;
    const char* text;
  } cases[] = {
      {0, "0"},          {50, "50"},         {9999, "9999"},   {10000, "10k"},   {25000, "25k"},
      {1500000, "1.5M"}, {2000000000, "2G"}, {12345, "12345"}, {-20000, "-20k"}, {INT64_MIN, "-9223372036854775808"}};
  for (const auto& c : cases) EXPECT_EQ(TickText(c.value), c.text) << c.value;
}

TEST(SvgChart, LongestBarsAndTheRestSummed) {
  BarChart none = Longest(Hosts(0), 25, "hosts");
  EXPECT_TRUE(none.bars.empty());
  BarChart one = Longest(Hosts(1), 25, "hosts");
  ASSERT_EQ(one.bars.size(), 1u);
  EXPECT_EQ(one.bars[0].label, "H1");

  // The bar for the rest counts among the 25, which leaves 24 hosts, H200 down to H177. H1 to H176
  // are summed: their OK calls are 2 * (1 + ... + 176) = 176 * 177, their failed ones 176.
  BarChart many = Longest(Hosts(200), 25, "hosts");
  ASSERT_EQ(many.bars.size(), 25u);
  EXPECT_EQ(many.bars[0].label, "H200");
  EXPECT_EQ(many.bars[23].label, "H177");
  // The loop stops before the last bar, which stays at the end although its sum, 31328, is far
  // longer than the 401 of H200.
  for (std::size_t i = 1; i < 24; ++i) EXPECT_GE(BarLength(many.bars[i - 1]), BarLength(many.bars[i]));
  EXPECT_EQ(many.bars[24].label, "176 other hosts");
  EXPECT_EQ(many.bars[24].values, (std::vector<int64_t>{176 * 177, 176}));

  // Equal bars keep their order; a negative value draws nothing.
  BarChart ties{"t", "", "", {{"a", "c"}}, {{"B", {2}}, {"A", {2}}, {"C", {-4}}, {"D", {3}}}};
  // A keep of 0 sets no limit: all four bars come back and none is summed. D is 3 long, B and A
  // are 2 each, and C with its -4 counts as 0 and goes last.
  BarChart sorted = Longest(ties, 0, "x");
  std::string order;
  for (const ChartBar& bar : sorted.bars) order += bar.label;
  EXPECT_EQ(order, "DBAC");
  EXPECT_EQ(BarLength(ChartBar{"n", {-4, 3}}), 3);
  EXPECT_EQ(BarLength(ChartBar{"big", {INT64_MAX, INT64_MAX}}), INT64_MAX);
}

TEST(SvgChart, HorizontalBarsOfNoneOneAndTwoHundredHosts) {
  const std::string none = HorizontalBarFigure(Longest(Hosts(0), 25, "hosts"), "c0");
  EXPECT_NE(none.find("No figures to show."), std::string::npos);
  EXPECT_EQ(Count(none, "<g>"), 0u);

  // One host of 7 OK and 1 failed: the scale goes to 8 (steps of 2), so the bar is
  // the whole 53% of the bars' width, 7/8 and 1/8 of it.
  BarChart one = Hosts(0);
  // The total of 8 equals the top of the scale, so the two parts fill the width exactly: 46.375%
  // and 6.625%.
  one.bars.push_back({"SEVEN", {7, 1}});
  const std::string svg = HorizontalBarFigure(one, "c1");
  ASSERT_EQ(Widths(svg, "k-ok").size(), 1u);
  EXPECT_NEAR(Widths(svg, "k-ok")[0], 53.0 * 7 / 8, 0.01);
  ASSERT_EQ(Widths(svg, "k-fail").size(), 1u);
  EXPECT_NEAR(Widths(svg, "k-fail")[0], 53.0 / 8, 0.01);
  for (const char* tick : {">0<", ">2<", ">4<", ">6<", ">8<"}) EXPECT_NE(svg.find(tick), std::string::npos) << tick;
  EXPECT_NE(svg.find("<title>SEVEN: 8 calls (OK 7, Failed 1)</title>"), std::string::npos);
  // The closing </g> tells the bar's own value from the scale tick 8, which the loop above also
  // finds.
  EXPECT_NE(svg.find(">8</text></g>"), std::string::npos);  // the value beside the bar
  EXPECT_NE(svg.find("<li>"), std::string::npos);           // a legend for two series

  const std::string many = HorizontalBarFigure(Longest(Hosts(200), 25, "hosts"), "c200");
  EXPECT_EQ(Count(many, "<g><title>"), 25u);
  EXPECT_EQ(Count(many, "class=\"k-ok\" x="), 25u);
  for (double width : Widths(many, "k-ok")) EXPECT_LE(width, 53.0);
  // The height grows by 22 for each bar on top of a fixed 62, so 25 bars make 612.
  EXPECT_NE(many.find("height=\"" + std::to_string(22 + 22 * 25 + 40) + "\""), std::string::npos);
}

TEST(SvgChart, TextsAreEscaped) {
  // Every text that reaches the markup holds a character that could break it: the title, both axis
  // names, the series name, the bar label and, below, the id. Both kinds of figure must escape
  // them.
  BarChart chart{"<T&>", "<L>", "\"v\"", {{"s'1", "k-ok"}}, {{"<script>&", {1}}}};
  for (const std::string& svg : {HorizontalBarFigure(chart, "x\"y"), ColumnFigure(chart, "x\"y")}) {
    EXPECT_EQ(svg.find("<script"), std::string::npos);
    EXPECT_EQ(svg.find("<T&>"), std::string::npos);
    EXPECT_NE(svg.find("&lt;script&gt;&amp;"), std::string::npos);
    EXPECT_NE(svg.find("id=\"x&quot;y\""), std::string::npos);
  }
}

TEST(SvgChart, ColumnsLabelledEverySoManyWithValuesWhenFew) {
  BarChart days{"Per day", "Day", "calls", {{"Calls", "k-calls"}}, {}};
  for (int i = 0; i < 24; ++i) days.bars.push_back({"L" + std::to_string(i), {static_cast<int64_t>(i * 1000)}});
  const std::string svg = ColumnFigure(days, "d");
  EXPECT_EQ(Count(svg, "<g><title>"), 24u);
  // Labels start at the first column: L0, L3 and so on up to L21, which is why L21 is found below
  // and L22 is not.
  EXPECT_EQ(Count(svg, "text-anchor=\"middle\">L"), 8u);  // every third of 24
  EXPECT_NE(svg.find(">L21<"), std::string::npos);
  EXPECT_EQ(svg.find(">L22<"), std::string::npos);
  EXPECT_EQ(Count(svg, "class=\"value\""), 0u);  // too narrow for values: they are in the hover texts
  // With a single series the hover text has no breakdown in brackets, unlike that of the
  // two-series chart above.
  EXPECT_NE(svg.find("<title>L23: 23000 calls</title>"), std::string::npos);

  days.bars.resize(3);
  // The columns are now 0, 1000 and 250000. Five steps of 50000 reach the top exactly, so the same
  // number appears twice: in full as the column's value and shortened as the tick.
  days.bars[2].values = {250000};
  const std::string few = ColumnFigure(days, "d");
  EXPECT_EQ(Count(few, "class=\"value\""), 3u);
  EXPECT_NE(few.find(">250000</text>"), std::string::npos);
  EXPECT_NE(few.find(">250k<"), std::string::npos);  // the scale's top
}

}  // namespace
}  // namespace veskor
