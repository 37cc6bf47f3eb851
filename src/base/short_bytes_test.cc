// The short byte moves against the library's: every length up to 40 and, for the
// compare, a difference at every place.
#include "base/short_bytes.h"

#include <gtest/gtest.h>

#include <string>

namespace veskor {
namespace {

TEST(ShortBytes, AgreeWithTheLibraryAtEveryLength) {
  for (size_t n = 0; n <= 40; n++) {
    std::string a, b;
    for (size_t i = 0; i < n; i++) a += static_cast<char>('A' + i % 26);
    b = a;
    EXPECT_TRUE(SameBytes(a.data(), b.data(), n)) << n;
    for (size_t at = 0; at < n; at++) {
      std::string c = a;
      c[at] = static_cast<char>(c[at] ^ 0x20);
      EXPECT_FALSE(SameBytes(a.data(), c.data(), n)) << n << " differing at " << at;
    }
    std::string to(n + 2, '#');
    MoveBytes(to.data() + 1, a.data(), n);
    EXPECT_EQ(to, "#" + a + "#") << n;
    std::string blanks(n + 2, '#');
    FillBlanks(blanks.data() + 1, n);
    EXPECT_EQ(blanks, "#" + std::string(n, ' ') + "#") << n;
  }
}

}  // namespace
}  // namespace veskor
