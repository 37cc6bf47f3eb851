// Byte compares, copies and blank fills for the short texts of the table kit (field
// names, fields and keys of a few bytes), inline and without a library call for up to
// sixteen bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace veskor {

// Short byte moves without a library call (field names, field widths and keys are
// mostly a few bytes): two overlapping fixed-size moves cover 4 to 16 bytes (compares
// to 32), and both halves are read before either is written.
[[gnu::always_inline]] inline bool SameBytes(const char* a, const char* b, size_t n) {
  if (n >= 8 && n <= 16) {
    uint64_t a1, a2, b1, b2;
    std::memcpy(&a1, a, 8), std::memcpy(&a2, a + n - 8, 8);
    std::memcpy(&b1, b, 8), std::memcpy(&b2, b + n - 8, 8);
    return a1 == b1 && a2 == b2;
  }
  if (n >= 4 && n < 8) {
    uint32_t a1, a2, b1, b2;
    std::memcpy(&a1, a, 4), std::memcpy(&a2, a + n - 4, 4);
    std::memcpy(&b1, b, 4), std::memcpy(&b2, b + n - 4, 4);
    return a1 == b1 && a2 == b2;
  }
  if (n > 16 && n <= 32) {
    uint64_t a1, a2, a3, a4, b1, b2, b3, b4;
    std::memcpy(&a1, a, 8), std::memcpy(&a2, a + 8, 8), std::memcpy(&a3, a + n - 16, 8), std::memcpy(&a4, a + n - 8, 8);
    std::memcpy(&b1, b, 8), std::memcpy(&b2, b + 8, 8), std::memcpy(&b3, b + n - 16, 8), std::memcpy(&b4, b + n - 8, 8);
    return a1 == b1 && a2 == b2 && a3 == b3 && a4 == b4;
  }
  if (n > 32) return std::memcmp(a, b, n) == 0;
  for (size_t i = 0; i < n; i++)
    if (a[i] != b[i]) return false;
  return true;
}

inline void MoveBytes(char* to, const char* from, size_t n) {
  if (n >= 8 && n <= 16) {
    uint64_t x, y;
    std::memcpy(&x, from, 8), std::memcpy(&y, from + n - 8, 8);
    std::memcpy(to, &x, 8), std::memcpy(to + n - 8, &y, 8);
  } else if (n >= 4 && n < 8) {
    uint32_t x, y;
    std::memcpy(&x, from, 4), std::memcpy(&y, from + n - 4, 4);
    std::memcpy(to, &x, 4), std::memcpy(to + n - 4, &y, 4);
  } else if (n > 16) {
    std::memmove(to, from, n);
  } else if (n >= 2) {
    uint16_t x, y;
    std::memcpy(&x, from, 2), std::memcpy(&y, from + n - 2, 2);
    std::memcpy(to, &x, 2), std::memcpy(to + n - 2, &y, 2);
  } else if (n == 1) {
    *to = *from;
  }
}

inline void FillBlanks(char* to, size_t n) {
  constexpr uint64_t kBlanks = 0x2020202020202020u;
  if (n >= 8 && n <= 16) {
    std::memcpy(to, &kBlanks, 8), std::memcpy(to + n - 8, &kBlanks, 8);
  } else if (n > 16) {
    std::memset(to, ' ', n);
  } else if (n >= 4) {
    std::memcpy(to, &kBlanks, 4), std::memcpy(to + n - 4, &kBlanks, 4);
  } else if (n >= 2) {
    std::memcpy(to, &kBlanks, 2), std::memcpy(to + n - 2, &kBlanks, 2);
  } else if (n == 1) {
    *to = ' ';
  }
}

// Whether two short texts (fields, keys) are the same, compared without a library call.
inline bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && SameBytes(a.data(), b.data(), a.size());
}

}  // namespace veskor
