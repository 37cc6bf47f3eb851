// One report line after its markup has been taken off (see EmitLine).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace veskor {

struct ReportLine {
  std::string Text;          // what is shown, written and printed (at most 255 characters)
  bool NoPrinter = false;    // leading backquote
  bool SmallPrint = false;   // leading "%"
  bool NoWorksheet = false;  // leading "."
  bool SingleLabel = false;  // leading "!"
  bool Repeat = false;       // leading "~NNc"
  int16_t RepeatCount = 0;
  char RepeatChar = 0;
};

// Takes the markup off a marked line: the backquote, "%", ".", "!" and the repeat
// mark, each at most once and only in that order.
ReportLine ParseMarkup(std::string_view marked);

}  // namespace veskor
