// The transfer record phase: ties every transfer line to a SESSION row by its
// session ID and counts it in TRANS under that row's host. A SESSION row serves one
// lookup only (it is marked used), and consecutive lines with one ID share a lookup.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "worktables/table_kit.h"

namespace veskor {

struct Run;

// The whole phase: reads the header of the transfer record file (a missing file or
// an invalid header aborts the run), opens TRANS and counts every transfer line.
// SESSION must be open; TRANS and SESSION stay open for the transfer report.
void ReadTransferFile(Run& run);

// Takes the first SESSION row with `id` (blank-padded or cut to the 16 characters of
// the key) that is not yet used and whose DATE lies in StartDay..EndDay, marks it
// used (VALID "*") and leaves it the current row: true. Unused rows with the ID whose
// date lies outside the window are marked used on the way. False when no such row.
bool FindSession(Run& run, std::string_view id);

// What the lookups of one pass have learnt. The first lookup of a key lists the
// numbers of every row with the key from the index, in index order, without reading
// the rows; a lookup reads and uses the rows up to the one it serves, so the next
// lookup of that key goes straight to the rows after it. The memory holds while
// nothing but FindSession changes SESSION; it is made once SESSION is open, and
// names the SESSION fields a lookup reads there and then.
struct SessionWalks {
  explicit SessionWalks(kit::Table& session) : VALID(session.Field("VALID")), DATE(session.Field("DATE")) {}

  struct Key {  // the 16 bytes of a key
    uint64_t word[2];
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const {
      uint64_t h = k.word[0] * 0x9E3779B97F4A7C15u + k.word[1] * 0xC2B2AE3D27D4EB4Fu;
      return static_cast<std::size_t>(h ^ (h >> 32));
    }
  };
  // A key's rows are rows[first] .. rows[first + count - 1]; those before
  // rows[first + next] are used.
  struct Walk {
    uint32_t first = 0, count = 0, next = 0;
  };
  // The keys looked up, each with its walk, in one open-addressed array: a lookup
  // reads one slot where a node map reads a bucket and then a node elsewhere.
  class KeyTable {
   public:
    // The walk of `key` and true when the key is new (its walk then empty). The
    // walk stays where it is until the next new key.
    std::pair<Walk*, bool> TryEmplace(const Key& key);
    std::size_t size() const { return size_; }

   private:
    struct Slot {
      Key key;
      Walk walk;
      uint32_t used = 0;
    };
    void Grow();
    // The slot a key's search starts at: the hash's high bits after a multiply, so
    // that every byte of the key has a say.
    std::size_t Home(const Key& key) const {
      return static_cast<std::size_t>((uint64_t{KeyHash{}(key)} * 0x9E3779B97F4A7C15u) >> shift_);
    }
    std::vector<Slot> slots_;  // a power of two of them
    std::size_t size_ = 0;
    int shift_ = 64;
  };
  KeyTable keys;
  std::vector<uint32_t> rows;  // record numbers: a table holds fewer than 2^32 records
  // The day numbers of the DATE texts read, by the text's eight bytes: a series
  // has few dates, each on many rows.
  std::unordered_map<uint64_t, int32_t> days;
  kit::Table::FieldRef VALID, DATE;
};

// FindSession with the pass's memory: the same answer, the same rows marked.
bool FindSession(Run& run, std::string_view id, SessionWalks& walks);

}  // namespace veskor
