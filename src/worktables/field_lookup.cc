// The field lookup: a name not asked lately is packed and compared with each field's
// packed name, and goes into the first slot of its set, the name there moving to the
// second, so that two names of one set (SPEED and OUT_DURAT of CALL, say) stay both.
#include "worktables/field_lookup.h"

#include <cstring>
#include <string>

#include "base/text_ops.h"

namespace veskor::kit {

namespace {

char UpperLetter(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

bool FieldLookup::Pack(std::string_view name, PackedName& packed) {
  if (name.size() > 15) return false;
  char bytes[16] = {};
  for (size_t i = 0; i < name.size(); i++) bytes[i] = UpperLetter(name[i]);
  bytes[15] = static_cast<char>(name.size());
  std::memcpy(packed.word, bytes, sizeof bytes);
  return true;
}

void FieldLookup::Add(std::string_view name) {
  PackedName packed;
  Pack(UpperCase(TrimRight(name)), packed);
  fields_.push_back(packed);
}

int FieldLookup::FindAndRemember(std::string_view name) {
  NameSlot* slot = nullptr;
  if (name.size() <= kRememberedBytes) {
    slot = SlotsOf(name);
    slot[1] = *slot;
  }
  std::string_view asked = name;
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  PackedName packed;
  int found = -1;
  if (Pack(name, packed)) {
    for (size_t i = 0; i < fields_.size(); i++) {
      if (fields_[i] == packed) {
        found = static_cast<int>(i);
        break;
      }
    }
  }
  if (slot) {
    std::memcpy(slot->name, asked.data(), asked.size());
    slot->size = asked.size();
    slot->field = found;
  }
  return found;
}

}  // namespace veskor::kit
