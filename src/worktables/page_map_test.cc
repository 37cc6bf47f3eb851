// The page map: every page keeps its own number through sets, erases (which move the
// pages after the hole back) and growths, as a map would.
#include "worktables/page_map.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>

namespace veskor::kit {
namespace {

// Every page from 0 to `last` has in `map` the number `expected` gives it.
void ExpectSame(const PageMap& map, const std::map<uint32_t, uint32_t>& expected, uint32_t last) {
  for (uint32_t page = 0; page <= last; page++) {
    const auto it = expected.find(page);
    ASSERT_EQ(map.Find(page), it == expected.end() ? 0u : it->second) << "page " << page;
  }
  ASSERT_EQ(map.size(), expected.size());
}

TEST(PageMapTest, FindsWhatAMapWould) {
  // Pages from a small range, so that probes collide and clusters wrap around the
  // end of the cells; erases in the middle of clusters; the map grows and shrinks
  // around its growth points many times.
  for (const uint32_t range : {40u, 300u, 5000u}) {
    PageMap map;
    std::map<uint32_t, uint32_t> expected;
    std::mt19937 random(range);
    for (int step = 0; step < 20000; step++) {
      const uint32_t page = 1 + random() % range;
      if (random() % 3 == 0) {
        map.Erase(page);
        expected.erase(page);
      } else {
        const uint32_t value = 1 + random() % 1000;
        map.Set(page, value);
        expected[page] = value;
      }
      if (step % 97 == 0) ExpectSame(map, expected, range + 1);
    }
    ExpectSame(map, expected, range + 1);
    // Every page out again, in the order of the numbers: none is left behind.
    for (uint32_t page = 1; page <= range; page++) {
      map.Erase(page);
      expected.erase(page);
      if (page % 7 == 0) ExpectSame(map, expected, range + 1);
    }
    ExpectSame(map, expected, range + 1);
  }
}

TEST(PageMapTest, PageZeroAndClearHoldNothing) {
  PageMap map;
  EXPECT_EQ(map.Find(0), 0u);
  EXPECT_EQ(map.Find(7), 0u);
  map.Erase(7);  // nothing to erase, on an empty map
  for (uint32_t page = 1; page <= 100; page++) map.Set(page, page * 2);
  map.Erase(0);  // no page 0: nothing changes
  EXPECT_EQ(map.size(), 100u);
  EXPECT_EQ(map.Find(0), 0u);
  EXPECT_EQ(map.Find(50), 100u);
  map.Clear();
  EXPECT_EQ(map.size(), 0u);
  EXPECT_EQ(map.Find(50), 0u);
  map.Set(50, 3);  // usable again after Clear
  EXPECT_EQ(map.Find(50), 3u);
}

}  // namespace
}  // namespace veskor::kit
