// Bar charts for the HTML report, as inline SVG inside a <figure> with its caption
// and legend. A chart is fluid: positions across are percentages of its width and
// its texts keep their size, so it reads the same on a phone and on a wide screen.
// Every chart carries its numbers: a title, labelled axes with scale ticks, the
// value beside each bar (or, when columns are too narrow for it, in the table
// beside the chart) and an SVG <title> on every bar for hover. Texts are code page
// 437 and written escaped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace veskor {

struct ChartSeries {
  std::string name;    // for the legend and the hover texts
  std::string colour;  // CSS class of its bars
};

struct ChartBar {
  std::string label;
  std::vector<int64_t> values;  // one per series, stacked in that order
};

struct BarChart {
  std::string title;
  std::string label_axis;  // what a bar stands for ("Host", "Day")
  std::string value_axis;  // what its length counts ("calls", "seconds")
  std::vector<ChartSeries> series;
  std::vector<ChartBar> bars;
};

// The value axis: from 0 to `top` in steps of `step` (1, 2 or 5 times a power of
// ten), at most five steps, top at least the largest value and at least 1.
struct ChartScale {
  int64_t top = 1;
  int64_t step = 1;
};
ChartScale NiceScale(int64_t largest);

// The length of a bar: the sum of its positive values (a negative count draws
// nothing), stopping at the largest value.
int64_t BarLength(const ChartBar& bar);

// The longest `keep` bars, longest first (equal ones in the order given); when there
// are more, the rest become one last bar, "N other " + `noun_plural`, with their sums.
BarChart Longest(BarChart chart, std::size_t keep, std::string_view noun_plural);

// A scale tick as a short exact text: 0, 50, 2500, 20k, 1.5M, 2G.
std::string TickText(int64_t value);

// Horizontal bars, one row each, in the order of the chart.
std::string HorizontalBarFigure(const BarChart& chart, std::string_view id);
// Columns from left to right in the order of the chart (a time line); every label
// when there are few, else every so many.
std::string ColumnFigure(const BarChart& chart, std::string_view id);

}  // namespace veskor
