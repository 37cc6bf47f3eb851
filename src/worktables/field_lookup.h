// The fields of a table by name. Trailing blanks and letter case do not count: names
// compare as their upper-cased bytes packed into two words. The names asked for
// lately are remembered as asked, with their answers (callers name fields with the
// same few texts), so that a name asked again costs one compare of its bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/short_bytes.h"

namespace veskor::kit {

class FieldLookup {
 public:
  // The next field of the table, named as its descriptor names it.
  void Add(std::string_view name);

  // The number (from 0) of the field named `name`, -1 if none. Inline for a name
  // asked lately: FieldGet and FieldPut by name come here for every use.
  int Find(std::string_view name) {
    if (name.size() <= kRememberedBytes) {
      const NameSlot* slot = SlotsOf(name);
      if (slot[0].size == name.size() && SameBytes(slot[0].name, name.data(), name.size())) return slot[0].field;
      if (slot[1].size == name.size() && SameBytes(slot[1].name, name.data(), name.size())) return slot[1].field;
    }
    return FindAndRemember(name);
  }

 private:
  static constexpr size_t kRememberedBytes = 15;  // longer names are looked up every time
  // A field name of up to 15 bytes, upper-cased and zero-padded, with its length.
  struct PackedName {
    uint64_t word[2] = {0, 0};
    bool operator==(const PackedName&) const = default;
  };
  struct NameSlot {
    char name[kRememberedBytes];
    size_t size = SIZE_MAX;  // no name yet
    int field = -1;
  };

  // The two slots of the set `name` falls in, chosen by its length and first and
  // last bytes.
  NameSlot* SlotsOf(std::string_view name) {
    size_t hash = name.size() * 7 + (name.empty() ? 0 : size_t(uint8_t(name[0])) * 3 + uint8_t(name.back()));
    return &asked_[(hash % (asked_.size() / 2)) * 2];
  }
  [[gnu::noinline]] int FindAndRemember(std::string_view name);
  static bool Pack(std::string_view name, PackedName& packed);

  std::vector<PackedName> fields_;  // the names of the fields, in their order
  std::array<NameSlot, 64> asked_;
};

}  // namespace veskor::kit
