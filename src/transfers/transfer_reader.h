// The transfer record phase: ties every transfer line to a SESSION row by its
// session ID and counts it in TRANS under that row's host. A SESSION row serves one
// lookup only (it is marked used), and consecutive lines with one ID share a lookup.
#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_map>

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

// What the lookups of one pass have learnt: for each key, the row the last lookup
// served (0 when it found none). A lookup uses every row with the key up to the one
// it stops at, so the next lookup for that key may start after it; the memory holds
// while nothing but FindSession changes SESSION.
struct SessionWalks {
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
  std::unordered_map<Key, long, KeyHash> served;
};

// FindSession with the pass's memory: the same answer, the same rows marked.
bool FindSession(Run& run, std::string_view id, SessionWalks& walks);

}  // namespace veskor
