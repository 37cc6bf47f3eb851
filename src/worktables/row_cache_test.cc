// The row cache: keys of every length around its word and inline limits find their
// own rows and no other, through the table's growths.
#include "worktables/row_cache.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace veskor {
namespace {

TEST(RowCacheTest, FindsWhatAMapWould) {
  // Texts at and around the word and inline limits, texts that are prefixes of each
  // other or differ only in a zero byte or their last byte, and enough of them to
  // make the table grow several times; each must find its own row and no other.
  std::vector<std::string> texts = {"",
                                    std::string(1, '\0'),
                                    std::string(2, '\0'),
                                    "A",
                                    "A" + std::string(1, '\0'),
                                    " HUB1@ANN",
                                    "HUB1@ANN",
                                    "HUB1@AN",
                                    std::string(7, 'x'),
                                    std::string(8, 'x'),
                                    std::string(9, 'x'),
                                    std::string(15, 'y'),
                                    std::string(16, 'y'),
                                    std::string(17, 'y'),
                                    std::string(22, 'z'),
                                    std::string(23, 'z'),
                                    std::string(24, 'z'),
                                    std::string(25, 'z'),
                                    std::string(60, 'w'),
                                    std::string(23, 'z') + "\xFF",
                                    "\xFF\xFE"};
  for (int i = 0; i < 3000; ++i) texts.push_back((i % 2 ? " NORTH@U" : "HUB@U") + std::to_string(i));
  RowCache memory;
  std::map<std::string, long> reference;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::string& text = texts[i];
    ASSERT_EQ(memory.Find(text), nullptr) << i;
    long& row = memory.Add(text, static_cast<long>(i) + 1);
    EXPECT_EQ(row, static_cast<long>(i) + 1);
    reference[text] = static_cast<long>(i) + 1;
  }
  EXPECT_EQ(memory.size(), reference.size());
  for (const auto& [text, row] : reference) {
    long* found = memory.Find(text);
    ASSERT_NE(found, nullptr) << text.size() << ":" << text;
    EXPECT_EQ(*found, row) << text.size() << ":" << text;
  }
  const std::vector<std::string> absent_texts = {
      "B", " HUB1@AN", std::string(3, '\0'), std::string(23, 'y'), std::string(26, 'z'), "HUB@U3000", " NORTH@U2"};
  for (const std::string& absent : absent_texts)
    EXPECT_EQ(memory.Find(absent), nullptr) << absent.size() << ":" << absent;
  *memory.Find("HUB1@ANN") = 7;  // a row kept is changed where it is kept
  EXPECT_EQ(*memory.Find("HUB1@ANN"), 7);
  memory.Set("HUB1@ANN", 8);  // and set again without a second entry
  EXPECT_EQ(*memory.Find("HUB1@ANN"), 8);
  EXPECT_EQ(memory.size(), reference.size());
}

}  // namespace
}  // namespace veskor
