// The waiting index changes and the builds ahead. Stamps order the waiting changes;
// while a table only grows in record order they are implied and take no memory. A
// large index that held nothing and waits for new records only is built afresh from
// the file (a sort, pages written front to back) instead of taking them one by one.
#include "worktables/table_indexes.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "platform/interrupts.h"

namespace veskor::kit {

namespace {

// An index that holds none of the table's records and is to take in this many new
// ones or more is built afresh from the file instead.
constexpr long kRebuildRecords = 4096;

}  // namespace

TableIndexes::~TableIndexes() {
  if (ahead_.joinable()) ahead_.join();
}

void TableIndexes::Attach(std::unique_ptr<Index> index) {
  indexes_.push_back(std::move(index));
  pending_.emplace_back();
}

// Writes out the stamps of the new records, implied until now: 1, 2, ... in record
// order. Only their order counts, nothing else waits, and every one of them took
// a tick of the clock, so they all lie below the stamps still to come.
void TableIndexes::ImplyNewStamps(Pending& p) {
  const size_t last = static_cast<size_t>(file_.count);
  GrowStamps(p, last - 1);
  uint32_t implied = 0;
  for (size_t at = static_cast<size_t>(p.first_new - 1); at < last; at++) p.stamp_of_rec[at] = ++implied;
}

// Room in `p` for the stamp of record `at` + 1, a quarter more at a time: a table of
// a million records keeps little spare room.
void TableIndexes::GrowStamps(Pending& p, size_t at) {
  if (p.stamp_of_rec.capacity() <= at) p.stamp_of_rec.reserve(at + 1 + at / 4);
  p.stamp_of_rec.resize(at + 1, 0);
}

// Index `i` is to move the entry of record `recno`, whose key was that of `old`.
void TableIndexes::NoteChanged(size_t i, long recno, const char* old) {
  Pending& p = pending_[i];
  p.changed.push_back(static_cast<uint32_t>(recno));
  indexes_[i]->KeyInto(old, old_key_);
  p.old_keys += old_key_;
}

// Index `i` takes in its waiting changes, new and changed records merged by their
// stamps (a record that cannot be read keeps the entry it had: the read failure
// has been reported). With `may_rebuild` a large index of new records only is
// built afresh instead, or dropped when that fails.
void TableIndexes::Settle(size_t i, KitErrors& errors, bool may_rebuild) {
  Pending& p = pending_[i];
  if (p.empty()) return;
  if (may_rebuild && WillRebuild(i)) {
    // Every record is new and came in record order: the index a build makes from
    // the file (equal keys in record order) is the one the inserts would make, for
    // a sort and pages written front to back instead of a descent per record.
    Rebuild(i, errors);
    return;
  }
  Index& index = *indexes_[i];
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
    new_count = static_cast<uint32_t>(file_.count - p.first_new + 1);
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
    const char* record = records_.Cached(recno, errors);
    if (!record) continue;
    index.KeyInto(record, key_);
    if (take_new) {
      index.Insert(recno, key_);
    } else {
      old_key_.assign(p.old_keys, size_t(j) * key_length, key_length);
      index.Rekey(recno, old_key_, key_);
    }
  }
  p = Pending{};  // the room goes back too: the table may be large
}

// Whether index `i`'s waiting changes are taken in by building it afresh: a large
// index that held no records and waits for new records only, all in record order.
bool TableIndexes::WillRebuild(size_t i) {
  const Pending& p = pending_[i];
  return p.first_new == 1 && p.changed.empty() && p.new_in_order && file_.count >= kRebuildRecords &&
         indexes_[i]->First() == 0;
}

// Builds index `i` afresh from the records; when that fails (reported), the table
// goes on without it, as after a failed IndexOn.
void TableIndexes::Rebuild(size_t i, KitErrors& errors) {
  BuildOrder build = PrepareBuild(i);  // with the keys sorted as the records came, if kept
  pending_[i] = Pending{};
  TakeBuilt(i, Index::Build(build.file_name, build.key_field, records_, errors, build.presorted.get()));
}

TableIndexes::BuildOrder TableIndexes::PrepareBuild(size_t i) {
  BuildOrder build{i, indexes_[i]->file_name(), indexes_[i]->key_field(), std::move(pending_[i].early)};
  indexes_[i]->Close();
  return build;
}

void TableIndexes::StartEarly(Pending& p, Index& index, const char* record) {
  // Only character keys, which compare as their bytes, are deferred.
  p.early = std::make_unique<SortedKeys>(static_cast<size_t>(index.key_length()), nullptr, true);
  index.KeyInto(record, key_);
  if (!p.early->Add(key_.data(), 1)) p.early.reset();
}

void TableIndexes::AddEarly(Pending& p, Index& index, long recno, const char* record) {
  // A record changed since: a build, if any, reads the records.
  if (!p.changed.empty() || !p.new_in_order || recno != p.early->added() + 1) {
    p.early.reset();
    return;
  }
  index.KeyInto(record, key_);
  if (!p.early->Add(key_.data(), static_cast<uint32_t>(recno))) p.early.reset();  // a build reads the records
}

// Puts the index built in place of index `i`, or drops index `i` when the build
// failed.
void TableIndexes::TakeBuilt(size_t i, std::unique_ptr<Index> built) {
  if (built) {
    indexes_[i] = std::move(built);
    return;
  }
  indexes_.erase(indexes_.begin() + static_cast<std::ptrdiff_t>(i));
  pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(i));
  if (order_ == static_cast<int>(i))
    order_ = indexes_.empty() ? -1 : 0;
  else if (order_ > static_cast<int>(i))
    order_--;
}

void TableIndexes::SettleAll(KitErrors& errors, bool may_rebuild) {
  for (size_t i = 0; i < indexes_.size();) {
    const size_t attached = indexes_.size();
    Settle(i, errors, may_rebuild);
    if (indexes_.size() == attached) i++;  // else index i was dropped and the next took its place
  }
  change_clock_ = 0;
}

Index* TableIndexes::SettleControlling(KitErrors& errors) {
  // A failed rebuild drops the index and another may take control.
  while (order_ >= 0 && !pending_[static_cast<size_t>(order_)].empty()) Settle(static_cast<size_t>(order_), errors);
  return order_ < 0 ? nullptr : indexes_[static_cast<size_t>(order_)].get();
}

bool TableIndexes::CloseAll(KitErrors& errors) {
  SettleAll(errors);
  bool ok = true;
  int error = 0;
  for (auto& index : indexes_) {
    if (!index->Close()) {
      ok = false;
      error = errno;
    }
  }
  indexes_.clear();
  pending_.clear();
  order_ = -1;
  errno = error;
  return ok;
}

void TableIndexes::Relaid(const std::vector<KeyField>& fields, const std::string& widened, KitErrors& errors) {
  for (size_t i = indexes_.size(); i-- > 0;) {  // last first: a failed build drops its index
    const std::string& name = indexes_[i]->key_field().name;
    auto field = std::find_if(fields.begin(), fields.end(), [&](const KeyField& f) { return f.name == name; });
    if (field == fields.end()) continue;
    if (field->name != widened) {
      indexes_[i]->MoveKey(field->offset);
      continue;
    }
    BuildOrder build = PrepareBuild(i);
    pending_[i] = Pending{};
    TakeBuilt(i, Index::Build(build.file_name, *field, records_, errors));
  }
}

bool TableIndexes::BuildAhead() {
  ahead_orders_.clear();
  ahead_built_.clear();
  for (size_t i = 0; i < indexes_.size(); i++) {
    if (pending_[i].empty() || !WillRebuild(i)) continue;
    ahead_orders_.push_back(PrepareBuild(i));
    pending_[i] = Pending{};
  }
  if (ahead_orders_.empty()) return false;
  ahead_errors_.forward = nullptr;
  ahead_errors_.held.clear();
  ahead_failure_ = nullptr;
  ahead_built_.resize(ahead_orders_.size());
  // The thread uses the table only as the builds' record source (reads of the file).
  auto build = [this] {
    try {
      for (size_t j = 0; j < ahead_orders_.size(); j++) {
        BuildOrder& order = ahead_orders_[j];
        ahead_built_[j] =
            Index::Build(order.file_name, order.key_field, records_, ahead_errors_, order.presorted.get());
        order.presorted.reset();  // its room and scratch file go back at once
      }
    } catch (...) {
      ahead_failure_ = std::current_exception();
    }
  };
  try {
    const platform::SignalsBlocked signals_stay_with_the_run;
    ahead_ = std::thread(build);
  } catch (const std::system_error&) {
    build();  // no thread to be had: the builds run here and now
  }
  return true;
}

void TableIndexes::FinishAhead(KitErrors& errors) {
  if (ahead_.joinable()) ahead_.join();
  for (const auto& [failure, detail] : ahead_errors_.held) errors.KitError(failure, detail);
  ahead_errors_.held.clear();
  ahead_errors_.forward = &errors;
  if (ahead_failure_) std::rethrow_exception(std::exchange(ahead_failure_, nullptr));
  // Last index first: a failed build drops its index and moves the later ones down.
  for (size_t j = ahead_orders_.size(); j-- > 0;) TakeBuilt(ahead_orders_[j].index, std::move(ahead_built_[j]));
  ahead_orders_.clear();
  ahead_built_.clear();
}

}  // namespace veskor::kit
