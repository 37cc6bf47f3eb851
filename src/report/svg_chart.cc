// Bar charts as inline SVG.
#include "report/svg_chart.h"

#include <algorithm>
#include <cstdio>

#include "report/web_text.h"

namespace veskor {

namespace {

// A sum that stops at the largest or smallest value instead of wrapping.
int64_t Plus(int64_t a, int64_t b) {
  int64_t sum;
  // A sum can overflow only when both values have the same sign, so the sign of b tells which end
  // was passed.
  if (__builtin_add_overflow(a, b, &sum)) return b < 0 ? INT64_MIN : INT64_MAX;
  return sum;
}

// Negative values count here, unlike in BarLength: 5 and -2 give a total of 3 but a length of 5.
int64_t ValueSum(const ChartBar& bar) {
  int64_t sum = 0;
  for (int64_t v : bar.values) sum = Plus(sum, v);
  return sum;
}

// A position across the chart, in percent of its width.
std::string Pct(double percent) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f%%", percent);
  return text;
}

std::string Px(double pixels) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f", pixels);
  return text;
}

// The share of `value` in `top` (0 to 1; nothing for a value of 0 or less).
double Share(int64_t value, int64_t top) {
  // The test of top also keeps the division below from dividing by zero.
  if (value <= 0 || top <= 0) return 0;
  const double share = static_cast<double>(value) / static_cast<double>(top);
  return share > 1 ? 1 : share;
}

// A value to write over a narrow column: exact below 100000, else three figures
// and a unit (the exact value is in the hover text and the table).
std::string ShortValue(int64_t value) {
  if (value > -100000 && value < 100000) return Decimal(value);
  static constexpr struct {
    double unit;
    const char* name;
  } kUnits[] = {{1e18, "E"}, {1e15, "P"}, {1e12, "T"}, {1e9, "G"}, {1e6, "M"}, {1e3, "k"}};
  const double v = static_cast<double>(value);
  const double magnitude = v < 0 ? -v : v;
  // The units run from large to small, so the first one that fits is the largest.
  for (const auto& u : kUnits) {
    if (magnitude < u.unit) continue;
    const double scaled = v / u.unit;
    const double size = scaled < 0 ? -scaled : scaled;
    char text[32];
    // The decimals shrink as the number grows, to keep three figures: 1234567 gives "1.23M",
    // 12345678 gives "12.3M" and 123456 gives "123k".
    std::snprintf(text, sizeof text, size < 10 ? "%.2f%s" : size < 100 ? "%.1f%s" : "%.0f%s", scaled, u.name);
    return text;
  }
  return Decimal(value);
}

// "label: total value_axis (series value, ...)", the hover text of a bar.
std::string HoverText(const BarChart& chart, const ChartBar& bar) {
  std::string text = bar.label + ": " + Decimal(ValueSum(bar)) + " " + chart.value_axis;
  // With a single series the split would repeat the total.
  if (chart.series.size() > 1) {
    text += " (";
    // Bounded by both lists, as a bar may have fewer values than there are series, or more.
    for (std::size_t s = 0; s < chart.series.size() && s < bar.values.size(); ++s) {
      if (s > 0) text += ", ";
      text += chart.series[s].name + " " + Decimal(bar.values[s]);
    }
    text += ")";
  }
  return text;
}

// Starts at 0, so a chart without positive values gives 0 and NiceScale returns its default scale.
int64_t LongestBar(const BarChart& chart) {
  int64_t longest = 0;
  for (const ChartBar& bar : chart.bars) longest = std::max(longest, BarLength(bar));
  return longest;
}

// The figure around a chart: caption, legend (for more than one series), the svg.
std::string Figure(const BarChart& chart, std::string_view id, int height, const std::string& body) {
  // The id is escaped once and used three times: for the figure, for the title with "-t" added,
  // and for the aria-labelledby that points to that title. The body goes in as it is, so callers
  // have to escape the texts they put in it.
  const std::string ident = HtmlText(id);
  std::string html =
      "<figure class=\"chart\" id=\"" + ident + "\">\n<figcaption>" + HtmlText(chart.title) + "</figcaption>\n";
  if (chart.series.size() > 1) {
    html += "<ul class=\"legend\">";
    for (const ChartSeries& s : chart.series)
      html += "<li><svg width=\"12\" height=\"12\" aria-hidden=\"true\"><rect class=\"" + HtmlText(s.colour) +
              "\" width=\"12\" height=\"12\"/></svg>" + HtmlText(s.name) + "</li>";
    html += "</ul>\n";
  }
  html += "<svg class=\"plot\" width=\"100%\" height=\"" + std::to_string(height) +
          "\" role=\"img\" aria-labelledby=\"" + ident + "-t\"><title id=\"" + ident + "-t\">" + HtmlText(chart.title) +
          "</title>\n" + body + "</svg>\n</figure>\n";
  return html;
}

// An empty chart still gets its caption and legend, with a text in place of the bars.
std::string NoFigures(const BarChart& chart, std::string_view id) {
  return Figure(chart, id, 40, "<text class=\"none\" x=\"0\" y=\"24\">No figures to show.</text>\n");
}

}  // namespace

// Tries the steps 1, 2, 5, 10, 20, 50 and so on, and takes the first that covers the largest value
// in at most five steps. For 37, step 5 would need 8 steps and step 10 needs 4, so the step is 10
// and the top 40.
ChartScale NiceScale(int64_t largest) {
  ChartScale scale;
  if (largest <= 0) return scale;
  // In 128 bits neither the rounding up nor the top can overflow. For INT64_MAX the step is 2 *
  // 10^18 and five of them make 10^19, which is past 64 bits and is cut back below.
  __int128 power = 1;
  while (true) {
    for (int factor : {1, 2, 5}) {
      const __int128 step = power * factor;
      // Rounded up, so that the top is never below the largest value.
      const __int128 steps = (largest + step - 1) / step;
      if (steps <= 5) {
        const __int128 top = steps * step;
        scale.step = step > INT64_MAX ? INT64_MAX : static_cast<int64_t>(step);
        scale.top = top > INT64_MAX ? INT64_MAX : static_cast<int64_t>(top);
        return scale;
      }
    }
    power *= 10;
  }
}

// Values of 0 or less draw no rect, so they add nothing to the length.
int64_t BarLength(const ChartBar& bar) {
  int64_t length = 0;
  for (int64_t v : bar.values)
    if (v > 0) length = Plus(length, v);
  return length;
}

// Sorts the bars by length, longest first, and folds the tail into one bar, so that at most `keep`
// remain. Bars of equal length keep their order. A `keep` of 0 means no limit.
BarChart Longest(BarChart chart, std::size_t keep, std::string_view noun_plural) {
  std::stable_sort(chart.bars.begin(), chart.bars.end(),
                   [](const ChartBar& a, const ChartBar& b) { return BarLength(a) > BarLength(b); });
  if (keep == 0 || chart.bars.size() <= keep) return chart;
  ChartBar others;
  // One place goes to the folded bar: of 12 bars with a keep of 10, the first 9 stay and 3 are
  // folded, which makes 10 again.
  const std::size_t folded = chart.bars.size() - (keep - 1);
  others.label = std::to_string(folded) + " other " + std::string(noun_plural);
  others.values.assign(chart.series.size(), 0);
  for (std::size_t i = keep - 1; i < chart.bars.size(); ++i) {
    const ChartBar& bar = chart.bars[i];
    // A bar may hold more values than there are series; the sums grow to fit it.
    if (others.values.size() < bar.values.size()) others.values.resize(bar.values.size(), 0);
    for (std::size_t s = 0; s < bar.values.size(); ++s) others.values[s] = Plus(others.values[s], bar.values[s]);
  }
  // The tail can go now that its values are summed. The folded bar is put last even when it is
  // longer than those before it.
  chart.bars.resize(keep - 1);
  chart.bars.push_back(std::move(others));
  return chart;
}

std::string TickText(int64_t value) {
  if (value > -10000 && value < 10000) return Decimal(value);
  static constexpr struct {
    int64_t unit;
    const char* name;
  } kUnits[] = {{1000000000000000000, "E"}, {1000000000000000, "P"}, {1000000000000, "T"},
                {1000000000, "G"},          {1000000, "M"},          {1000, "k"}};
  const bool negative = value < 0;
  // Negated as unsigned, because the smallest int64_t has no positive counterpart.
  const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  for (const auto& u : kUnits) {
    const uint64_t unit = static_cast<uint64_t>(u.unit);
    if (magnitude < unit) continue;
    const uint64_t whole = magnitude / unit, rest = magnitude % unit;
    std::string text = negative ? "-" : "";
    if (rest == 0) return text + std::to_string(whole) + u.name;
    // One decimal is used when it is exact: 1500000 leaves 500000, a multiple of 100000, and gives
    // "1.5M".
    if (rest % (unit / 10) == 0)
      return text + std::to_string(whole) + "." + std::to_string(rest / (unit / 10)) + u.name;
    // Smaller units are not tried, so 1250000 is written in full and a tick text never rounds.
    break;
  }
  return Decimal(value);
}

// Draws a row for each bar, with the series stacked from left to right. Positions across are
// percentages, so the chart stretches with the page, while heights are pixels.
std::string HorizontalBarFigure(const BarChart& chart, std::string_view id) {
  if (chart.bars.empty()) return NoFigures(chart, id);
  // Across: labels end at 26%, bars from 27% to 80%, their values after them.
  constexpr double kLabelEnd = 26, kStart = 27, kWidth = 53;
  constexpr int kTop = 22, kRow = 22, kBar = 14;
  const ChartScale scale = NiceScale(LongestBar(chart));
  // Three bars give a bottom of 22 + 66 = 88 and a height of 128; the 40 below hold the tick texts
  // and the axis name.
  const int bottom = kTop + kRow * static_cast<int>(chart.bars.size());
  const int height = bottom + 40;
  std::string svg;
  svg += "<text class=\"axis\" x=\"" + Pct(kLabelEnd) + "\" y=\"14\" text-anchor=\"end\">" +
         HtmlText(chart.label_axis) + "</text>\n";
  // The scale: a line and a tick text for every step.
  for (int64_t tick = 0;; tick += scale.step) {
    // With a top of 40, the tick 10 lies at 27 + 53 * 0.25 = 40.25%.
    const std::string x = Pct(kStart + kWidth * Share(tick, scale.top));
    svg += "<line class=\"grid\" x1=\"" + x + "\" x2=\"" + x + "\" y1=\"" + Px(kTop - 4) + "\" y2=\"" + Px(bottom) +
           "\"/><text class=\"tick\" x=\"" + x + "\" y=\"" + Px(bottom + 14) + "\" text-anchor=\"middle\">" +
           TickText(tick) + "</text>\n";
    // Tested after drawing, so the top gets its line too. The second test stops before the next
    // step would overflow: when the top was cut to INT64_MAX, the last tick is 8 * 10^18.
    if (tick >= scale.top || tick > INT64_MAX - scale.step) break;
  }
  svg += "<text class=\"axis\" x=\"" + Pct(kStart + kWidth / 2) + "\" y=\"" + Px(bottom + 32) +
         "\" text-anchor=\"middle\">" + HtmlText(chart.value_axis) + "</text>\n";
  for (std::size_t i = 0; i < chart.bars.size(); ++i) {
    const ChartBar& bar = chart.bars[i];
    const int y = kTop + kRow * static_cast<int>(i);
    svg += "<g><title>" + HtmlText(HoverText(chart, bar)) + "</title><text class=\"label\" x=\"" + Pct(kLabelEnd) +
           "\" y=\"" + Px(y + 12) + "\" text-anchor=\"end\">" + HtmlText(bar.label) + "</text>";
    // The share of the width used so far, where the next series starts.
    double at = 0;
    for (std::size_t s = 0; s < bar.values.size(); ++s) {
      const double share = Share(bar.values[s], scale.top);
      if (share <= 0) continue;
      // A value beyond the list of series is drawn with an empty class.
      const std::string colour = s < chart.series.size() ? chart.series[s].colour : "";
      svg += "<rect class=\"" + HtmlText(colour) + "\" x=\"" + Pct(kStart + kWidth * at) + "\" y=\"" + Px(y + 1) +
             "\" width=\"" + Pct(kWidth * share) + "\" height=\"" + Px(kBar) + "\"/>";
      at += share;
    }
    // Rounding may push the sum of the shares slightly past 1, hence the limit. The text shows the
    // signed total, which negative values can make smaller than the drawn length.
    svg += "<text class=\"value\" x=\"" + Pct(kStart + kWidth * std::min(at, 1.0)) + "\" dx=\"4\" y=\"" + Px(y + 12) +
           "\">" + Decimal(ValueSum(bar)) + "</text></g>\n";
  }
  return Figure(chart, id, height, svg);
}

// Draws a column for each bar in slots of equal width, with the series stacked upwards. The height
// is fixed, so it is the texts that give way when there are many columns.
std::string ColumnFigure(const BarChart& chart, std::string_view id) {
  if (chart.bars.empty()) return NoFigures(chart, id);
  // Across: the scale's texts end at 12%, the columns lie between 13% and 98%.
  constexpr double kScaleEnd = 12, kStart = 13, kWidth = 85;
  constexpr int kTop = 26, kPlot = 150, kBottom = kTop + kPlot;
  // Values over the columns when there are few (exact when they are wide).
  constexpr std::size_t kMaxLabels = 8, kMaxValues = 12, kMaxExact = 6;
  const std::size_t n = chart.bars.size();
  // Rounded up, so that no more than 8 labels are written: 31 columns give 4, and the labels stand
  // at 0, 4 and so on to 28.
  const std::size_t every = (n + kMaxLabels - 1) / kMaxLabels;
  const ChartScale scale = NiceScale(LongestBar(chart));
  const double slot = kWidth / static_cast<double>(n);
  std::string svg;
  svg += "<text class=\"axis\" x=\"" + Pct(kStart) + "\" y=\"12\">" + HtmlText(chart.value_axis) + "</text>\n";
  for (int64_t tick = 0;; tick += scale.step) {
    // In SVG y grows downwards, so a larger value is taken off the bottom.
    const std::string y = Px(kBottom - kPlot * Share(tick, scale.top));
    svg += "<line class=\"grid\" x1=\"" + Pct(kStart) + "\" x2=\"" + Pct(kStart + kWidth) + "\" y1=\"" + y +
           "\" y2=\"" + y + "\"/><text class=\"tick\" x=\"" + Pct(kScaleEnd) + "\" y=\"" + y +
           "\" dy=\"4\" text-anchor=\"end\">" + TickText(tick) + "</text>\n";
    if (tick >= scale.top || tick > INT64_MAX - scale.step) break;
  }
  for (std::size_t i = 0; i < n; ++i) {
    const ChartBar& bar = chart.bars[i];
    const double left = kStart + slot * static_cast<double>(i);
    const std::string middle = Pct(left + slot / 2);
    svg += "<g><title>" + HtmlText(HoverText(chart, bar)) + "</title>";
    double at = 0;
    for (std::size_t s = 0; s < bar.values.size(); ++s) {
      const double share = Share(bar.values[s], scale.top);
      if (share <= 0) continue;
      const std::string colour = s < chart.series.size() ? chart.series[s].colour : "";
      // The upper edge of this series: the shares below it and its own, counted up from the
      // bottom.
      const double top = kBottom - kPlot * std::min(at + share, 1.0);
      // A gap of 14% of the slot on both sides leaves 72% for the column.
      svg += "<rect class=\"" + HtmlText(colour) + "\" x=\"" + Pct(left + slot * 0.14) + "\" y=\"" + Px(top) +
             "\" width=\"" + Pct(slot * 0.72) + "\" height=\"" + Px(kPlot * share) + "\"/>";
      at += share;
    }
    // Up to 6 columns show exact totals, 7 to 12 the short form and more than 12 none; the hover
    // text has the exact total in all cases.
    if (n <= kMaxValues)
      svg += "<text class=\"value\" x=\"" + middle + "\" y=\"" + Px(kBottom - kPlot * std::min(at, 1.0) - 4) +
             "\" text-anchor=\"middle\">" + (n <= kMaxExact ? Decimal(ValueSum(bar)) : ShortValue(ValueSum(bar))) +
             "</text>";
    // An empty rect over the whole slot, so that the hover text is there for a
    // column of 0 too.
    svg += "<rect class=\"hit\" x=\"" + Pct(left) + "\" y=\"" + Px(kTop) + "\" width=\"" + Pct(slot) + "\" height=\"" +
           Px(kPlot) + "\"/>";
    if (i % every == 0)
      svg += "<text class=\"tick\" x=\"" + middle + "\" y=\"" + Px(kBottom + 16) + "\" text-anchor=\"middle\">" +
             HtmlText(bar.label) + "</text>";
    svg += "</g>\n";
  }
  svg += "<text class=\"axis\" x=\"" + Pct(kStart + kWidth / 2) + "\" y=\"" + Px(kBottom + 38) +
         "\" text-anchor=\"middle\">" + HtmlText(chart.label_axis) + "</text>\n";
  return Figure(chart, id, kBottom + 46, svg);
}

}  // namespace veskor
