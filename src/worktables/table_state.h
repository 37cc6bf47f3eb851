// The state of an open table behind Table: the file's layout, the field lookup, the
// record block cache, and the attached indexes with the changes they have not taken
// in yet and the builds running ahead on a thread of their own.
#pragma once

#include <limits.h>
#include <sys/uio.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "base/short_bytes.h"
#include "worktables/ndx_index.h"
#include "worktables/table_kit.h"

namespace veskor::kit {

// Record cache of each table: blocks of about this many bytes, this many blocks, and
// more while the blocks of all tables together take fewer bytes than the budget.
inline size_t record_block_bytes = kRecordBlockBytes;
inline size_t record_cache_blocks = kRecordCacheBlocks;
inline size_t record_cache_budget = kRecordCacheBudgetBytes;
inline size_t record_cache_in_use = 0;  // bytes of the blocks of all tables

inline char UpperLetter(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// A field name of up to 15 bytes, upper-cased and zero-padded, with its length.
struct PackedName {
  uint64_t word[2] = {0, 0};
  bool operator==(const PackedName&) const = default;
};
inline bool Pack(std::string_view name, PackedName& packed) {
  if (name.size() > 15) return false;
  char bytes[16] = {};
  for (size_t i = 0; i < name.size(); i++) bytes[i] = UpperLetter(name[i]);
  bytes[15] = static_cast<char>(name.size());
  std::memcpy(packed.word, bytes, sizeof bytes);
  return true;
}

// An index that holds none of the table's records and is to take in this many new
// ones or more is built afresh from the file instead.
constexpr long kRebuildRecords = 4096;

struct Table::State : RecordSource {
  int fd = -1;
  std::string file_name;
  std::vector<KeyField> fields;
  std::vector<std::string> field_keys;  // upper-cased names
  std::vector<PackedName> packed_keys;  // the same for lookup
  // Names looked up lately, as asked, with their answers (callers name fields with
  // the same few texts), in slots chosen by length and first and last bytes.
  struct NameSlot {
    char name[15];
    size_t size = SIZE_MAX;  // no name yet
    int field = -1;
  };
  std::array<NameSlot, 64> asked_names;
  uint32_t header_length = 0;
  uint32_t record_length = 0;
  long count = 0;
  std::vector<char> buffer;   // the record buffer
  std::vector<char> current;  // the current record as the file holds it
  std::vector<char> old;      // a record's image before PutRec changes it
  std::string key, old_key, search;  // keys of the current change or search
  bool written = false;
  std::vector<std::unique_ptr<Index>> indexes;
  int order = -1;  // controlling index, -1 for record order

  // The changes of records an index has not taken in yet. An index takes in the
  // changes of Append and PutRec when it is next read (Find or a move through it,
  // a check, its Close), each changed record once, in the order of the records'
  // last changes: an entry then ends behind the entries whose key it joined
  // earlier, which is where a change taken in at once would have left it. A key
  // that changes many times before anyone reads the index (a message count) costs
  // one move of its entry instead of one per change.
  struct Pending {
    // Per record - 1: the stamp of its last change, 0 when none is waiting. Empty
    // for the new records while nothing else waits and they are in order.
    std::vector<uint32_t> stamp_of_rec;
    // The records appended since: first_new to the table's count (0: none), in the
    // order of their stamps unless one of them changed again.
    long first_new = 0;
    bool new_in_order = true;
    // The records with an entry that changed, each once, and the key of that entry
    // (key length bytes each, in the same order).
    std::vector<uint32_t> changed;
    std::string old_keys;
    bool empty() const { return first_new == 0 && changed.empty(); }
  };
  std::vector<Pending> pending;  // one per index, in the order of indexes
  uint32_t change_clock = 0;

  void Attach(std::unique_ptr<Index> index) {
    indexes.push_back(std::move(index));
    pending.emplace_back();
  }

  // Notes a change of record `recno` for index `i`: `old` is the record's image
  // before the change, null for the record just appended (which has no entry yet).
  // Inline, its rare steps out of line: every Append, and every PutRec that changes a
  // key, comes here.
  void Defer(size_t i, long recno, const char* old, KitErrors& errors) {
    if (change_clock == UINT32_MAX) [[unlikely]]
      SettleAll(errors, false);  // the stamps would run out
    Pending& p = pending[i];
    if (!old) {
      if (p.first_new == 0) p.first_new = recno;
      // While only new records wait, in order, their stamps are implied by their
      // order: a table filled by appends keeps no stamp per record.
      if (p.changed.empty() && p.new_in_order) {
        ++change_clock;
        return;
      }
    } else if (p.first_new != 0 && p.changed.empty() && p.new_in_order) [[unlikely]] {
      ImplyNewStamps(p);
    }
    size_t at = static_cast<size_t>(recno - 1);
    if (p.stamp_of_rec.size() <= at) {
      if (p.stamp_of_rec.size() == at && at < p.stamp_of_rec.capacity())
        p.stamp_of_rec.push_back(0);  // the record just appended
      else
        GrowStamps(p, at);
    }
    uint32_t& stamp = p.stamp_of_rec[at];
    if (!old) {
      // first_new is set above
    } else if (p.first_new != 0 && recno >= p.first_new) {
      p.new_in_order = false;  // appended and changed since: no longer in stamp order
    } else if (stamp == 0) {
      NoteChanged(i, recno, old);
    }
    stamp = ++change_clock;
  }

  // Writes out the stamps of the new records, implied until now: 1, 2, ... in record
  // order. Only their order counts, nothing else waits, and every one of them took
  // a tick of the clock, so they all lie below the stamps still to come.
  [[gnu::noinline]] void ImplyNewStamps(Pending& p) {
    const size_t last = static_cast<size_t>(count);
    GrowStamps(p, last - 1);
    uint32_t implied = 0;
    for (size_t at = static_cast<size_t>(p.first_new - 1); at < last; at++) p.stamp_of_rec[at] = ++implied;
  }

  // Room in `p` for the stamp of record `at` + 1, a quarter more at a time: a table of
  // a million records keeps little spare room.
  [[gnu::noinline]] static void GrowStamps(Pending& p, size_t at) {
    if (p.stamp_of_rec.capacity() <= at) p.stamp_of_rec.reserve(at + 1 + at / 4);
    p.stamp_of_rec.resize(at + 1, 0);
  }

  // Index `i` is to move the entry of record `recno`, whose key was that of `old`.
  [[gnu::noinline]] void NoteChanged(size_t i, long recno, const char* old) {
    Pending& p = pending[i];
    p.changed.push_back(static_cast<uint32_t>(recno));
    indexes[i]->KeyInto(old, old_key);
    p.old_keys += old_key;
  }

  // Index `i` takes in its waiting changes, new and changed records merged by their
  // stamps (a record that cannot be read keeps the entry it had: the read failure
  // has been reported). With `may_rebuild` a large index of new records only is
  // built afresh instead, or dropped when that fails.
  void Settle(size_t i, KitErrors& errors, bool may_rebuild = true) {
    Pending& p = pending[i];
    if (p.empty()) return;
    if (may_rebuild && WillRebuild(i)) {
      // Every record is new and came in record order: the index a build makes from
      // the file (equal keys in record order) is the one the inserts would make, for
      // a sort and pages written front to back instead of a descent per record.
      p = Pending{};
      Rebuild(i, errors);
      return;
    }
    Index& index = *indexes[i];
    auto stamp = [&p](uint32_t recno) { return p.stamp_of_rec[recno - 1]; };
    auto by_stamp = [&](uint32_t a, uint32_t b) { return stamp(a) < stamp(b); };
    // The changed records by stamp (positions into changed / old_keys).
    std::vector<uint32_t> changed_order(p.changed.size());
    for (uint32_t j = 0; j < changed_order.size(); j++) changed_order[j] = j;
    std::sort(changed_order.begin(), changed_order.end(),
              [&](uint32_t a, uint32_t b) { return by_stamp(p.changed[a], p.changed[b]); });
    // The new records by stamp: their own order unless one changed again.
    std::vector<uint32_t> new_order;
    uint32_t first_new = static_cast<uint32_t>(p.first_new), new_count = 0;
    if (p.first_new != 0) {
      new_count = static_cast<uint32_t>(count - p.first_new + 1);
      if (!p.new_in_order) {
        new_order.resize(new_count);
        for (uint32_t j = 0; j < new_count; j++) new_order[j] = first_new + j;
        std::sort(new_order.begin(), new_order.end(), by_stamp);
      }
    }
    auto new_at = [&](uint32_t j) { return p.new_in_order ? first_new + j : new_order[j]; };
    size_t key_length = static_cast<size_t>(index.key_length());
    uint32_t next_new = 0, next_changed = 0;
    while (next_new < new_count || next_changed < changed_order.size()) {
      bool take_new = next_changed == changed_order.size() ||
                      (next_new < new_count && by_stamp(new_at(next_new), p.changed[changed_order[next_changed]]));
      uint32_t j = take_new ? 0 : changed_order[next_changed++];
      long recno = take_new ? new_at(next_new++) : p.changed[j];
      const char* record = Cached(recno, errors);
      if (!record) continue;
      index.KeyInto(record, key);
      if (take_new) {
        index.Insert(recno, key);
      } else {
        old_key.assign(p.old_keys, size_t(j) * key_length, key_length);
        index.Rekey(recno, old_key, key);
      }
    }
    p = Pending{};  // the room goes back too: the table may be large
  }

  // Whether index `i`'s waiting changes are taken in by building it afresh: a large
  // index that held no records and waits for new records only, all in record order.
  bool WillRebuild(size_t i) {
    const Pending& p = pending[i];
    return p.first_new == 1 && p.changed.empty() && p.new_in_order && count >= kRebuildRecords &&
           indexes[i]->First() == 0;
  }

  // Builds index `i` afresh from the records; when that fails (reported), the table
  // goes on without it, as after a failed IndexOn.
  void Rebuild(size_t i, KitErrors& errors) {
    BuildOrder order = PrepareBuild(i);
    TakeBuilt(i, Index::Build(order.file_name, order.key_field, *this, errors));
  }

  // What a build of an index from the file needs, the old index closed (the build
  // truncates its file: nothing of it is kept).
  struct BuildOrder {
    size_t index;
    std::string file_name;
    KeyField key_field;
  };
  BuildOrder PrepareBuild(size_t i) {
    BuildOrder order{i, indexes[i]->file_name(), indexes[i]->key_field()};
    indexes[i]->Close();
    return order;
  }

  // Puts the index built in place of index `i`, or drops index `i` when the build
  // failed.
  void TakeBuilt(size_t i, std::unique_ptr<Index> built) {
    if (built) {
      indexes[i] = std::move(built);
      return;
    }
    indexes.erase(indexes.begin() + static_cast<std::ptrdiff_t>(i));
    pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(i));
    if (order == static_cast<int>(i))
      order = indexes.empty() ? -1 : 0;
    else if (order > static_cast<int>(i))
      order--;
  }

  void SettleAll(KitErrors& errors, bool may_rebuild = true) {
    for (size_t i = 0; i < indexes.size();) {
      const size_t attached = indexes.size();
      Settle(i, errors, may_rebuild);
      if (indexes.size() == attached) i++;  // else index i was dropped and the next took its place
    }
    change_clock = 0;
  }

  // The controlling index with its changes taken in; null in record order.
  Index* Controlling(KitErrors& errors) {
    // A failed rebuild drops the index and another may take control.
    while (order >= 0 && !pending[static_cast<size_t>(order)].empty()) Settle(static_cast<size_t>(order), errors);
    return order < 0 ? nullptr : indexes[static_cast<size_t>(order)].get();
  }

  // The builds SettleIndexesAhead runs on a thread of their own. The thread uses
  // the table only as the builds' record source (reads of the file) and reports to
  // `ahead_errors`, which keeps the reports until the caller's thread takes the
  // builds in and then passes the built indexes' later reports straight on.
  struct HeldErrors : KitErrors {
    KitErrors* forward = nullptr;
    std::vector<std::pair<int, std::string>> held;
    void KitError(int number, const std::string& detail) override {
      if (forward)
        forward->KitError(number, detail);
      else
        held.emplace_back(number, detail);
    }
  };
  std::vector<BuildOrder> ahead_orders;
  std::vector<std::unique_ptr<Index>> ahead_built;
  HeldErrors ahead_errors;
  std::exception_ptr ahead_failure;
  std::thread ahead;

  // The record cache. Block b holds records b * per_block + 1 on; the records of a
  // block that exist are loaded with it, a record after the last is appended into it.
  struct Block {
    long number = -1;  // -1: the slot is free
    std::unique_ptr<char[]> data;  // per_block records
    long dirty_first = 0, dirty_last = -1;  // records of the block changed since written
    uint64_t used = 0;
  };
  std::vector<Block> blocks;
  std::vector<int> slot_of_block;  // block number -> slot, -1 when not cached
  long per_block = 1;
  size_t max_blocks = 1;
  uint64_t clock = 0;
  int last_slot = -1;
  long last_first = 0;  // the first record of last_slot's block

  long Count() const override { return count; }
  int RecordLength() const override { return static_cast<int>(record_length); }
  // Records of a cached block are read where they lie (they may not be written back
  // yet), up to the block's end; the others from the file, up to the next cached block.
  long Read(long first, long n, std::vector<char>& scratch, const char*& records) override {
    auto slot_of = [this](long recno) {
      size_t number = size_t((recno - 1) / per_block);
      return number < slot_of_block.size() ? slot_of_block[number] : -1;
    };
    long end = first + n;
    if (int slot = slot_of(first); slot >= 0) {
      long block_first = (first - 1) / per_block * per_block + 1;
      records = blocks[size_t(slot)].data.get() + size_t(first - block_first) * record_length;
      return std::min(end, block_first + per_block) - first;
    }
    long next_block = (first - 1) / per_block * per_block + 1 + per_block;
    while (next_block < end && slot_of(next_block) < 0) next_block += per_block;
    end = std::min(end, next_block);
    scratch.resize(size_t(end - first) * record_length);
    if (!platform::ReadFullyAt(fd, Offset(first), scratch.data(), scratch.size())) return 0;
    records = scratch.data();
    return end - first;
  }
  // The field named `name` (trailing blanks and letter case do not count), -1 if none.
  // Names are compared as their upper-cased bytes packed into two words.
  int FieldIndex(std::string_view name) {
    NameSlot* slot = nullptr;
    if (name.size() <= sizeof slot->name) {
      // Two slots per set, a new name into the first and the one there into the
      // second: two names of one set (SPEED and OUT_DURAT of CALL, say) stay both.
      size_t hash = name.size() * 7 + (name.empty() ? 0 : size_t(uint8_t(name[0])) * 3 + uint8_t(name.back()));
      slot = &asked_names[(hash % (asked_names.size() / 2)) * 2];
      if (slot->size == name.size() && SameBytes(slot->name, name.data(), name.size())) return slot->field;
      if (slot[1].size == name.size() && SameBytes(slot[1].name, name.data(), name.size())) return slot[1].field;
      slot[1] = *slot;
    }
    std::string_view asked = name;
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    PackedName packed;
    int found = -1;
    if (Pack(name, packed)) {
      for (size_t i = 0; i < packed_keys.size(); i++) {
        if (packed_keys[i] == packed) {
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
  uint64_t Offset(long recno) const { return header_length + uint64_t(recno - 1) * record_length; }

  void SetUpCache() {
    ReleaseCache();
    per_block = std::max<long>(1, static_cast<long>(record_block_bytes / record_length));
    max_blocks = record_cache_blocks;
  }

  // Drops every block (written back or not) and gives its room back to the budget.
  void ReleaseCache() {
    record_cache_in_use -= blocks.size() * size_t(per_block) * record_length;
    blocks.clear();
    slot_of_block.clear();
    last_slot = -1;
  }
  ~State() override {
    if (ahead.joinable()) ahead.join();
    ReleaseCache();
  }

  // True when the cache may take one more block instead of sending one out.
  bool Room() const {
    return blocks.size() < max_blocks || record_cache_in_use + size_t(per_block) * record_length <= record_cache_budget;
  }

  // Writes the block's changed records to the file; false with errno when that failed.
  bool WriteBack(Block& b) {
    if (b.dirty_last < b.dirty_first) return true;
    long first = b.number * per_block + b.dirty_first + 1;
    size_t n = static_cast<size_t>(b.dirty_last - b.dirty_first + 1);
    bool ok = platform::WriteFullyAt(fd, Offset(first), b.data.get() + size_t(b.dirty_first) * record_length, n * record_length);
    b.dirty_first = 0;
    b.dirty_last = -1;
    return ok;
  }

  // Writes `parts` in full at `offset`, in as few writes as the system allows; false
  // with errno when one failed.
  bool WritePartsAt(uint64_t offset, std::vector<iovec>& parts) {
    for (size_t i = 0; i < parts.size();) {
      ssize_t n = pwritev(fd, parts.data() + i, static_cast<int>(std::min<size_t>(parts.size() - i, IOV_MAX)),
                          static_cast<off_t>(offset));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        if (n == 0) errno = EIO;
        return false;
      }
      offset += uint64_t(n);
      for (size_t left = size_t(n); left > 0;) {  // past what was written
        size_t taken = std::min(left, parts[i].iov_len);
        parts[i].iov_base = static_cast<char*>(parts[i].iov_base) + taken;
        parts[i].iov_len -= taken;
        left -= taken;
        if (parts[i].iov_len == 0) i++;
      }
    }
    return true;
  }

  // Writes back every changed block; a failed write is a KitError with its errno
  // (its records are lost). False, errno set, when one failed. Changed blocks go out
  // in file order, and neighbours whose changes meet at their edges (blocks filled
  // one after another, a pass over the whole table) in one write; a run whose write
  // fails is written block by block, each failure reported as before.
  bool WriteBackAll(KitErrors& errors) {
    constexpr size_t kBlocksPerWrite = 64;
    std::vector<Block*> dirty;
    for (Block& b : blocks) {
      if (b.number >= 0 && b.dirty_last >= b.dirty_first) dirty.push_back(&b);
    }
    std::sort(dirty.begin(), dirty.end(), [](const Block* a, const Block* b) { return a->number < b->number; });
    int error = 0;
    std::vector<iovec> parts;
    for (size_t i = 0; i < dirty.size();) {
      size_t j = i + 1;
      while (j < dirty.size() && j - i < kBlocksPerWrite && dirty[j]->number == dirty[j - 1]->number + 1 &&
             dirty[j - 1]->dirty_last == per_block - 1 && dirty[j]->dirty_first == 0)
        j++;
      bool written = false;
      if (j - i > 1) {
        parts.clear();
        for (size_t k = i; k < j; k++) {
          const Block& b = *dirty[k];
          parts.push_back({b.data.get() + size_t(b.dirty_first) * record_length,
                           size_t(b.dirty_last - b.dirty_first + 1) * record_length});
        }
        written = WritePartsAt(Offset(dirty[i]->number * per_block + dirty[i]->dirty_first + 1), parts);
        if (written) {
          for (size_t k = i; k < j; k++) {
            dirty[k]->dirty_first = 0;
            dirty[k]->dirty_last = -1;
          }
        }
      }
      for (size_t k = i; k < j && !written; k++) {
        if (!WriteBack(*dirty[k])) {
          error = errno ? errno : EIO;
          errors.KitError(error, file_name);
        }
      }
      i = j;
    }
    errno = error;
    return error == 0;
  }

  // Record `recno` (1 to count + 1) in the cache, loading its block when needed; null
  // after a KitError 100 when the block's records cannot be read.
  char* Cached(long recno, KitErrors& errors) {
    // Most calls ask for the block of the call before: no division and no call (with
    // the registers the rest needs saved) for those.
    if (last_slot >= 0 && recno >= last_first && recno - last_first < per_block) {
      Block& b = blocks[size_t(last_slot)];
      b.used = ++clock;
      return b.data.get() + size_t(recno - last_first) * record_length;
    }
    return CachedElsewhere(recno, errors);
  }

  // Cached for a record outside the block of the call before.
  [[gnu::noinline]] char* CachedElsewhere(long recno, KitErrors& errors) {
    long number = (recno - 1) / per_block;
    long at = (recno - 1) % per_block;
    if (slot_of_block.size() <= size_t(number)) slot_of_block.resize(size_t(number) + 1, -1);
    int slot = slot_of_block[size_t(number)];
    if (slot < 0) {
      if (Room()) {
        slot = static_cast<int>(blocks.size());
        blocks.emplace_back();
        // Not cleared: only records read in or stored are ever read or written back.
        blocks.back().data = std::make_unique_for_overwrite<char[]>(size_t(per_block) * record_length);
        record_cache_in_use += size_t(per_block) * record_length;
      } else {
        slot = 0;
        for (size_t i = 1; i < blocks.size(); i++) {
          if (blocks[i].used < blocks[size_t(slot)].used) slot = static_cast<int>(i);
        }
        Block& old = blocks[size_t(slot)];
        if (!WriteBack(old)) errors.KitError(errno ? errno : EIO, file_name);
        slot_of_block[size_t(old.number)] = -1;
        old.number = -1;
      }
      Block& b = blocks[size_t(slot)];
      long first = number * per_block + 1;
      long stored = std::min(count - first + 1, per_block);
      if (stored > 0 && !platform::ReadFullyAt(fd, Offset(first), b.data.get(), size_t(stored) * record_length)) {
        errors.KitError(100, "record " + std::to_string(recno) + " of " + file_name);
        return nullptr;
      }
      b.number = number;
      slot_of_block[size_t(number)] = slot;
    }
    last_slot = slot;
    last_first = number * per_block + 1;
    Block& b = blocks[size_t(slot)];
    b.used = ++clock;
    return b.data.get() + size_t(at) * record_length;
  }

  // Stores the record buffer as record `recno` (1 to count + 1) in the cache; false
  // after a KitError when its block could not be loaded.
  bool Store(long recno, KitErrors& errors) {
    char* at = Cached(recno, errors);
    if (!at) return false;
    std::memcpy(at, buffer.data(), record_length);
    Block& b = blocks[size_t(last_slot)];
    long i = recno - last_first;
    if (b.dirty_last < b.dirty_first) {
      b.dirty_first = b.dirty_last = i;
    } else {
      b.dirty_first = std::min(b.dirty_first, i);
      b.dirty_last = std::max(b.dirty_last, i);
    }
    return true;
  }

  // Reads record `recno` into the buffer as the current record; a KitError 100 and
  // no change when it is no record of the table or cannot be read in full.
  bool ReadRecord(long recno, KitErrors& errors) {
    if (recno < 1 || recno > count) return NoSuchRecord(recno, errors);
    const char* at = Cached(recno, errors);
    if (!at) return false;
    std::memcpy(current.data(), at, record_length);
    std::memcpy(buffer.data(), at, record_length);
    return true;
  }

  // The KitError 100 of a record number outside the table; false.
  [[gnu::cold, gnu::noinline]] bool NoSuchRecord(long recno, KitErrors& errors) {
    errors.KitError(100, "record " + std::to_string(recno) + " of " + file_name);
    return false;
  }

  // Flushes and closes every attached index; false (errno set) when one failed.
  bool CloseIndexes(KitErrors& errors) {
    SettleAll(errors);
    bool ok = true;
    int error = 0;
    for (auto& index : indexes) {
      if (!index->Close()) {
        ok = false;
        error = errno;
      }
    }
    indexes.clear();
    pending.clear();
    order = -1;
    errno = error;
    return ok;
  }
};

}  // namespace veskor::kit
