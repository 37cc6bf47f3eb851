// For tests: the pages of a .NDX file as another xBase reader relies on them, read
// from the file with nothing of the kit's own index code. Every branch key must be
// the last key of the subtree it leads to, keys rise through the leaves, every leaf
// lies at one depth, and the leaves name each record once.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "worktables/kit_test_dir.h"

namespace veskor::kit {

// What is wrong with the index file `name` (empty when nothing is); with `records`
// given, the leaves must name exactly those records.
inline std::string NdxFileProblems(const std::string& name, const std::vector<long>* records = nullptr) {
  constexpr size_t kPage = 512;
  const std::string file = ReadFile(name);
  if (file.size() < 2 * kPage || file.size() % kPage != 0) return name + ": not whole pages";
  const size_t pages = file.size() / kPage;
  const unsigned root = U32(file, 0), key_length = U16(file, 12), entry = U16(file, 18);
  if (root == 0 || root >= pages || U32(file, 4) > pages || entry < 8 + key_length || key_length == 0)
    return name + ": header";
  std::string why;
  std::vector<bool> visited(pages, false);
  std::map<long, int> seen;
  int leaf_depth = -1;
  std::string previous;  // the last key met, in index order
  // The last key of the subtree at `page`; empty after a problem.
  auto walk = [&](auto& self, unsigned page, int depth) -> std::string {
    if (!why.empty()) return "";
    if (page == 0 || page >= pages || visited[page] || depth > 64) {
      why = "page " + std::to_string(page) + " is outside the file or reached twice";
      return "";
    }
    visited[page] = true;
    const size_t at = page * kPage;
    const unsigned count = U32(file, at);
    if (4 + (count + 1) * entry > kPage + entry) {
      why = "page " + std::to_string(page) + " holds " + std::to_string(count);
      return "";
    }
    auto left = [&](unsigned i) { return U32(file, at + 4 + i * entry); };
    auto key = [&](unsigned i) { return file.substr(at + 4 + i * entry + 8, key_length); };
    if (count == 0 && page == root) {
      leaf_depth = depth;
      return "";
    }
    if (count == 0) {
      why = "page " + std::to_string(page) + " is empty";
      return "";
    }
    if (left(0) == 0) {  // a leaf
      if (leaf_depth >= 0 && leaf_depth != depth)
        why = "leaves at depths " + std::to_string(leaf_depth) + " and " + std::to_string(depth);
      leaf_depth = depth;
      for (unsigned i = 0; i < count && why.empty(); i++) {
        if (key(i) < previous) why = "page " + std::to_string(page) + ": key '" + key(i) + "' after '" + previous + "'";
        previous = key(i);
        seen[static_cast<long>(U32(file, at + 4 + i * entry + 4))]++;
      }
      return why.empty() ? key(count - 1) : "";
    }
    if (4 + (count + 1) * entry > kPage) {
      why = "branch page " + std::to_string(page) + " holds " + std::to_string(count);
      return "";
    }
    std::string last;
    for (unsigned i = 0; i <= count && why.empty(); i++) {
      last = self(self, left(i), depth + 1);
      if (why.empty() && i < count && last != key(i))
        why = "branch key '" + key(i) + "' of page " + std::to_string(page) + " is not the last key '" + last +
              "' of its child page " + std::to_string(left(i));
    }
    return last;
  };
  walk(walk, root, 0);
  if (!why.empty()) return name + ": " + why;
  for (const auto& [recno, times] : seen)
    if (times != 1) return name + ": record " + std::to_string(recno) + " appears " + std::to_string(times) + " times";
  if (records) {
    std::map<long, int> want;
    for (long r : *records) want[r] = 1;
    if (seen != want)
      return name + ": " + std::to_string(seen.size()) + " records in the leaves, " + std::to_string(want.size()) +
             " in the table";
  }
  return "";
}

}  // namespace veskor::kit
