// The indexes attached to a table, with the changes of records they have not taken in
// yet and the builds SettleIndexesAhead runs on a thread of their own. A character-key
// index takes in the changes of Append and PutRec when it is next read, each changed
// record once; numeric and date keys, whose conversion may fail, change at once.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "worktables/ndx_index.h"
#include "worktables/record_cache.h"
#include "worktables/sorted_keys.h"
#include "worktables/table_kit.h"

namespace veskor::kit {

class TableIndexes {
 public:
  // `records` is where the changes are read from and what builds read.
  TableIndexes(const TableFile& file, RecordCache& records) : file_(file), records_(records) {}
  ~TableIndexes();  // waits for builds still running
  TableIndexes(const TableIndexes&) = delete;
  TableIndexes& operator=(const TableIndexes&) = delete;

  size_t size() const { return indexes_.size(); }
  Index& operator[](size_t i) { return *indexes_[i]; }
  void Attach(std::unique_ptr<Index> index);
  // The controlling index, 0 to size() - 1; -1 for record order.
  int order() const { return order_; }
  void SetOrder(int order) { order_ = order; }

  // Record `recno` was appended as `record`; record `recno` changed from `old` to
  // `now`. Inline (below), as the step that defers a change: every Append and PutRec
  // comes here.
  inline void Appended(long recno, const char* record, KitErrors& errors);
  inline void Changed(long recno, const char* old, const char* now, KitErrors& errors);

  // The controlling index with its changes taken in; null in record order.
  Index* Controlling(KitErrors& errors) {
    if (order_ >= 0 && !pending_[static_cast<size_t>(order_)].empty()) return SettleControlling(errors);
    return order_ < 0 ? nullptr : indexes_[static_cast<size_t>(order_)].get();
  }
  // The controlling index when it has no changes waiting (else, and in record order,
  // null): for a look that must not change anything.
  Index* SettledControlling() const {
    if (order_ < 0 || !pending_[static_cast<size_t>(order_)].empty()) return nullptr;
    return indexes_[static_cast<size_t>(order_)].get();
  }
  // Every index takes in its waiting changes. With `may_rebuild` a large index of new
  // records only is built afresh instead, or dropped when that fails.
  void SettleAll(KitErrors& errors, bool may_rebuild = true);
  // Takes in the changes, then flushes and closes every index and detaches them all;
  // false (errno set) when one failed.
  bool CloseAll(KitErrors& errors);

  // The table's fields moved (a field widened, the file rewritten, nothing waiting):
  // every index finds its key field in `fields` by name again; those on `widened`
  // are built afresh from the records (dropped when that fails, as after a failed
  // IndexOn).
  void Relaid(const std::vector<KeyField>& fields, const std::string& widened, KitErrors& errors);

  // Starts on a thread of its own the builds that the next read of each index would
  // run (a large index waiting for new records only), its old file closed; false when
  // there is none. FinishAhead must follow before any other use of the indexes.
  bool BuildAhead();
  // Waits for the builds, reports their errors and puts the built indexes in place
  // (or drops one whose build failed).
  void FinishAhead(KitErrors& errors);

 private:
  // The changes of records an index has not taken in yet. An index takes them in
  // when it is next read (Find or a move through it, a check, its Close), each
  // changed record once, in the order of the records' last changes: an entry then
  // ends behind the entries whose key it joined earlier, which is where a change
  // taken in at once would have left it. A key that changes many times before anyone
  // reads the index (a message count) costs one move of its entry, not one per change.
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
    // While every record is new and in order from the first one on: their keys,
    // sorted as they come, for a build of the index afresh (see WillRebuild).
    std::unique_ptr<SortedKeys> early;
    bool empty() const { return first_new == 0 && changed.empty(); }
  };
  // What a build of an index from the file needs, the old index closed (the build
  // truncates its file: nothing of it is kept).
  struct BuildOrder {
    size_t index;
    std::string file_name;
    KeyField key_field;
    std::unique_ptr<SortedKeys> presorted;  // the keys sorted as the records came, if kept
  };
  // The reports of the builds on the other thread, kept until the caller's thread
  // takes the builds in; from then on the built indexes' reports pass straight on.
  struct HeldErrors : KitErrors {
    KitErrors* forward = nullptr;
    std::vector<std::pair<KitFailure, std::string>> held;
    void KitError(KitFailure failure, const std::string& detail) override {
      if (forward)
        forward->KitError(failure, detail);
      else
        held.emplace_back(failure, detail);
    }
  };

  // Character keys wait for the index's next read; numeric and date keys are
  // converted, and their conversion errors reported, at each change.
  static bool Deferrable(const Index& index) { return index.key_field().type == 'C'; }
  inline void Defer(size_t i, long recno, const char* old, KitErrors& errors);
  [[gnu::noinline]] void ImplyNewStamps(Pending& p);
  [[gnu::noinline]] static void GrowStamps(Pending& p, size_t at);
  [[gnu::noinline]] void NoteChanged(size_t i, long recno, const char* old);
  void Settle(size_t i, KitErrors& errors, bool may_rebuild = true);
  Index* SettleControlling(KitErrors& errors);
  bool WillRebuild(size_t i);
  void Rebuild(size_t i, KitErrors& errors);
  // The first record of a table filled from empty: its key starts the keys sorted
  // as they come.
  [[gnu::noinline]] void StartEarly(Pending& p, Index& index, const char* record);
  [[gnu::noinline]] void AddEarly(Pending& p, Index& index, long recno, const char* record);
  BuildOrder PrepareBuild(size_t i);
  void TakeBuilt(size_t i, std::unique_ptr<Index> built);

  const TableFile& file_;
  RecordCache& records_;
  std::vector<std::unique_ptr<Index>> indexes_;
  std::vector<Pending> pending_;  // one per index, in the order of indexes_
  uint32_t change_clock_ = 0;
  int order_ = -1;
  std::string key_, old_key_;  // keys of the current change

  std::vector<BuildOrder> ahead_orders_;
  std::vector<std::unique_ptr<Index>> ahead_built_;
  HeldErrors ahead_errors_;
  std::exception_ptr ahead_failure_;
  std::thread ahead_;
};

// Notes a change of record `recno` for index `i`: `old` is the record's image
// before the change, null for the record just appended (which has no entry yet).
// Inline, its rare steps out of line: every Append, and every PutRec that changes a
// key, comes here.
inline void TableIndexes::Defer(size_t i, long recno, const char* old, KitErrors& errors) {
  if (change_clock_ == UINT32_MAX) [[unlikely]]
    SettleAll(errors, false);  // the stamps would run out
  Pending& p = pending_[i];
  if (!old) {
    if (p.first_new == 0) p.first_new = recno;
    // While only new records wait, in order, their stamps are implied by their
    // order: a table filled by appends keeps no stamp per record.
    if (p.changed.empty() && p.new_in_order) {
      ++change_clock_;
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
  stamp = ++change_clock_;
}

inline void TableIndexes::Appended(long recno, const char* record, KitErrors& errors) {
  for (size_t i = 0; i < indexes_.size(); i++) {
    Index& index = *indexes_[i];
    if (Deferrable(index)) {
      Defer(i, recno, nullptr, errors);
      Pending& p = pending_[i];
      if (p.early)
        AddEarly(p, index, recno, record);
      else if (recno == 1)
        StartEarly(p, index, record);
      continue;
    }
    index.KeyInto(record, key_);
    index.Insert(recno, key_);
  }
}

inline void TableIndexes::Changed(long recno, const char* old, const char* now, KitErrors& errors) {
  for (size_t i = 0; i < indexes_.size(); i++) {
    Index* index = indexes_[i].get();
    if (index->SameKey(old, now)) continue;
    if (Deferrable(*index)) {
      Defer(i, recno, old, errors);
      continue;
    }
    index->KeyInto(old, old_key_);
    index->KeyInto(now, key_);
    if (old_key_ == key_) continue;
    index->Rekey(recno, old_key_, key_);
  }
}

}  // namespace veskor::kit
