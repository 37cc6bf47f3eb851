// The table kit: dBASE III tables (.DBF) with single-key character indexes (.NDX).
// A Table holds one record buffer; the file changes only through Append and PutRec,
// whose records may wait in the table's cache until Close (or the destructor) writes them.
// Indexes are B+ trees of 512-byte pages kept on disk with a bounded cache of
// recently used pages; equal keys keep the order in which they entered the index.
// A character-key index takes in the changes of Append and PutRec when it is next
// read (Find, a move in its order, VerifyIndexes, Close), in the order they were made.
// Every failure is reported through KitErrors (kit_errors.h) and the run goes on.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/short_bytes.h"
#include "worktables/kit_errors.h"

namespace veskor::kit {

struct FieldSpec {
  std::string name;  // upper-cased on creation
  char type;         // 'C', 'N' or 'D'
  int width;
  int decimals;
};

// Creates `name` + ".DBF" with no records, replacing a file of that name; the
// header carries today's date. False (after a KitError) when the file cannot be made.
bool CreateTable(const std::string& name, const std::vector<FieldSpec>& fields, KitErrors& errors);

// Size of each table's record cache, taken up by the next Init: blocks of about
// `block_bytes` (at least one record each), `blocks` of them, more while they take
// at most `whole_table_bytes` (so that a small table is held whole), and more while the
// blocks of all tables together take at most `budget_bytes` (the values below unless
// changed; tiny sizes and no budget make tests evict all the time).
constexpr size_t kRecordBlockBytes = 32u << 10;
constexpr size_t kRecordCacheBlocks = 16;
// A table rewritten record by record all over (ROUTE and HUBS, every message) must
// not send blocks out and read them back on every change.
constexpr size_t kRecordCacheWholeTableBytes = 1u << 20;
// No shared budget by default: a large one saves block reads on the biggest table but
// holds its blocks in memory, which at a million calls is more than the run's memory
// goal allows; those reads are then served from the kernel's page cache.
constexpr size_t kRecordCacheBudgetBytes = 0;
void SetRecordCache(size_t block_bytes, size_t blocks, size_t budget_bytes = 0, size_t whole_table_bytes = 0);

enum class Move { Top, Bottom, Next, Previous };

class Index;  // one attached .NDX file

// Each table on cache lines of its own: the passes that run at the same time work on
// tables that lie side by side (WorkTables), and a table's current row changes with
// every step.
class alignas(128) Table {
 public:
  explicit Table(KitErrors& errors);
  ~Table();  // closes the table as CloseTable does when it is still open
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;

  bool Init(const std::string& name);  // TableInit: binds `name` + ".DBF", reads its header
  void Open();                         // TableOpen: read/write, RecNo 0, blank buffer
  void IndexOn(const std::string& index_name, const std::string& key_field);
  void IndexUse(const std::string& index_names);  // "ROUTE, RTOTAL": first controls
  void SetOrder(int n);                           // 1..16
  bool Find(std::string_view key);
  // The records Find would reach with `key` and the moves Next after it while the
  // key stays equal, appended to `records` in the controlling index's order; the
  // current record and the buffer stay as they are. How many it appended.
  long FindAll(std::string_view key, std::vector<uint32_t>& records);
  // Of the records FindAll would list, the first that `passed` does not hold for; 0
  // when there is none. `passed` must hold for a first part of them and for none
  // after it: the search then skips that part by halves, without reading records.
  long FindFirst(std::string_view key, const std::function<bool(uint32_t)>& passed);
  // Asks the processor for the memory a FindFirst of `key` looks at first, for one to
  // come soon (a reader that knows its next keys): nothing else changes, and nothing
  // is done while the table's index has changes or builds to take in.
  void PrefetchFirst(std::string_view key);
  void GetRec(Move move);
  // GOTO: record 1..RecordCount() becomes the current one; any other number is a
  // KitError 100 and no move.
  void Go(long record_number);
  void Blank();
  void Append();
  void PutRec(long record_number);
  std::string FieldGet(std::string_view field);  // full width, trailing blanks kept
  // FieldGet without a copy: a view into the record buffer, good until the buffer
  // next changes (FieldPut, Blank, a move, Find, Append, PutRec, Close).
  std::string_view FieldView(std::string_view field);
  void FieldPut(std::string_view field, std::string_view text);

  // A field named once and then used without looking its name up again, for callers
  // that use the same fields on every record. The name (which must outlive the
  // reference: a literal) is kept for the error a missing field gives on each use,
  // as with the name forms. Good while the table stays bound (until the next Init).
  struct FieldRef {
    int number = -1;  // -1: the table has no such field
    std::string_view name;
    // Where the field lies in the record buffer, for the binding it was named in.
    int offset = 0, width = 0;
    uint64_t binding = 0;
  };
  FieldRef Field(std::string_view name);
  // The binding references named now belong to: a widened field binds the table anew,
  // and references named before take the checked way, so per-record callers name
  // their fields again when it changes.
  uint64_t Binding() const { return binding_; }
  // Inline for a reference of the current binding: the per-record paths use them
  // for nearly every field of every record.
  std::string_view FieldView(const FieldRef& field) {
    if (field.number >= 0 && field.binding == binding_)
      return std::string_view(buffer_ + field.offset, static_cast<size_t>(field.width));
    return CheckedFieldView(field);
  }
  void FieldPut(const FieldRef& field, std::string_view text) {
    if (field.number >= 0 && field.binding == binding_) {
      char* at = buffer_ + field.offset;
      size_t width = static_cast<size_t>(field.width);
      size_t used = text.size() < width ? text.size() : width;
      MoveBytes(at, text.data(), used);
      FillBlanks(at + used, width - used);
      return;
    }
    CheckedFieldPut(field, text);
  }
  // The field's bytes in the record buffer, for a change in place of the same width
  // (what FieldPut of a text of the field's width does); nullptr for a reference of
  // another binding, which the caller then uses with FieldView and FieldPut.
  char* FieldBytes(const FieldRef& field) {
    return field.number >= 0 && field.binding == binding_ ? buffer_ + field.offset : nullptr;
  }
  // Makes `field` `width` characters wide (at most 254; a field never narrows), the
  // file rewritten at once: every record keeps its text, blank-padded on the right,
  // or on the left when `right_aligned` (a count kept in text order). The record
  // buffer keeps what it holds, in the new layout, the current record stays current,
  // and every attached index on the field is built afresh with the wider key (the
  // others hold record numbers and go on). References named before belong to the old
  // binding and take the checked way. False when the table is not open, the width
  // is beyond the limits, or the file could not be rewritten (after a KitError).
  bool WidenField(const FieldRef& field, int width, bool right_aligned);
  int32_t DateGet(std::string_view field);
  void DatePut(std::string_view field, int32_t day_number);
  // CloseTable: when written since opened, header date (today), record count and
  // the end-of-file byte; closes the file and flushes and closes every index.
  // False when closing a file failed (errno set).
  bool Close();

  // Takes in, on a thread of its own, what the next read of an index would take in
  // by building the index afresh from the file (a large index waiting for new
  // records only), while the caller goes on with other tables. The old index is
  // closed and the records are written out at once. The table's next operation
  // other than on the record buffer's fields waits for the builds, reports their
  // errors and puts the built indexes in place (or drops one whose build failed).
  void SettleIndexesAhead();

  // From now on the record cache holds `blocks` blocks of about `block_bytes` (at
  // least one record each), for a table whose records are asked for here and there,
  // where whole large blocks would mostly bring records nobody asks for. Changed
  // records are written back first (a failure is a KitError, as on Close).
  void SetRecordBlocks(size_t block_bytes, size_t blocks);

  // From now on `watcher` is told the number of every record that Append or PutRec
  // stores, right after the store, with that record in the buffer: for a caller that
  // keeps in memory what it needs of the records, instead of reading them back. The
  // next Init (or another call) replaces it; an empty one tells nobody.
  void WatchStores(std::function<void(long record_number)> watcher);

  // Checks every attached index against its own rules (order of keys, fill of
  // pages, one entry per record); empty when all are sound, else what is wrong.
  std::string VerifyIndexes();
  int IndexCount() const;  // attached indexes

  bool Eof() const { return eof_; }
  bool Bof() const { return bof_; }
  long RecNo() const { return recno_; }
  long RecordCount() const { return record_count_; }
  bool IsOpen() const { return open_; }
  bool Usable() const { return usable_; }
  const std::string& name() const { return name_; }

 private:
  std::string_view CheckedFieldView(const FieldRef& field);
  void CheckedFieldPut(const FieldRef& field, std::string_view text);

  // Waits for the builds SettleIndexesAhead started: every operation that reads or
  // changes the file, the record cache or the indexes begins with it.
  void AwaitAhead() const {
    if (ahead_) FinishAhead();
  }
  void FinishAhead() const;
  // The controlling index with `key` made its search key (in the state's search
  // room), for FindAll and FindFirst; null when the table is closed, in record order
  // or the key does not fit.
  Index* SearchIndex(std::string_view key);

  struct State;
  std::unique_ptr<State> state_;
  mutable bool ahead_ = false;  // builds of SettleIndexesAhead not yet taken in
  // The record buffer and a number of this binding (unique over the process; 0
  // while the table is not usable), which references named in it carry.
  char* buffer_ = nullptr;
  uint64_t binding_ = 0;
  KitErrors& errors_;
  std::string name_;
  bool open_ = false;
  bool usable_ = false;
  bool eof_ = false;
  bool bof_ = false;
  long recno_ = 0;
  long record_count_ = 0;
};

}  // namespace veskor::kit
