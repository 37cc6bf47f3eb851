// The table: the .DBF header and field descriptors, the record buffer, the moves
// and searches, Append and PutRec. The record count is what the file really holds in
// whole records (the header's count is checked against the size); the header's date
// and count and the end-of-file byte are written by Close only. The record cache, the
// field lookup and the attached indexes have files of their own.
#include "worktables/table_kit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>

#include "base/day_numbers.h"
#include "base/short_bytes.h"
#include "base/text_ops.h"
#include "platform/files.h"
#include "platform/work_area.h"
#include "worktables/field_lookup.h"
#include "worktables/little_endian.h"
#include "worktables/ndx_index.h"
#include "worktables/record_cache.h"
#include "worktables/table_indexes.h"

namespace veskor::kit {

namespace {

constexpr int kMaxIndexes = 16;
constexpr size_t kMaxIndexName = 64;
constexpr int kMaxFieldWidth = 254;
constexpr uint32_t kMaxRecordLength = 65535;

// A number for each binding of a table to its file, unique over the process.
uint64_t NextBinding() {
  static std::atomic<uint64_t> bindings{0};
  return ++bindings;
}

// Today as the header's three date bytes: years since 1900, month, day.
void Today(uint8_t* date) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  date[0] = static_cast<uint8_t>(local.tm_year & 0xFF);
  date[1] = static_cast<uint8_t>(local.tm_mon + 1);
  date[2] = static_cast<uint8_t>(local.tm_mday);
}

}  // namespace

struct Table::State {
  // Reads record `recno` into the buffer as the current record; a KitError 100 and
  // no change when it is no record of the table or cannot be read in full.
  bool ReadRecord(long recno, KitErrors& errors) {
    if (recno < 1 || recno > file.count) return NoSuchRecord(recno, errors);
    const char* at = records.Cached(recno, errors);
    if (!at) return false;
    std::memcpy(current.data(), at, file.record_length);
    std::memcpy(buffer.data(), at, file.record_length);
    return true;
  }
  // The KitError 100 of a record number outside the table; false.
  [[gnu::cold, gnu::noinline]] bool NoSuchRecord(long recno, KitErrors& errors) {
    errors.KitError(KitCode::RecordOrPageOutOfRange, "record " + std::to_string(recno) + " of " + file.name);
    return false;
  }

  TableFile file;
  std::vector<KeyField> fields;
  FieldLookup lookup;
  std::vector<char> buffer;   // the record buffer
  std::vector<char> current;  // the current record as the file holds it
  std::vector<char> old;      // a record's image before PutRec changes it
  std::string key, search;    // keys of the current move or search
  std::string prefetch;       // the search key of PrefetchFirst
  bool written = false;
  std::function<void(long)> watcher;  // told of every record stored (WatchStores)
  RecordCache records{file};
  TableIndexes indexes{file, records};
};

bool CreateTable(const std::string& name, const std::vector<FieldSpec>& fields, KitErrors& errors) {
  std::string file_name = name + ".DBF";
  std::vector<uint8_t> h(32 + 32 * fields.size() + 2, 0);
  h[0] = 0x03;
  Today(&h[1]);
  uint32_t record_length = 1;
  for (size_t i = 0; i < fields.size(); i++) {
    const FieldSpec& f = fields[i];
    uint8_t* d = &h[32 + 32 * i];
    std::string field_name = UpperCase(f.name).substr(0, 10);
    std::memcpy(d, field_name.data(), field_name.size());
    d[11] = static_cast<uint8_t>(UpperCase(std::string(1, f.type))[0]);
    int width = f.width < 1 ? 1 : (f.width > 255 ? 255 : f.width);
    d[16] = static_cast<uint8_t>(width);
    d[17] = static_cast<uint8_t>(f.decimals < 0 ? 0 : f.decimals);
    record_length += static_cast<uint32_t>(width);
  }
  uint32_t header_length = static_cast<uint32_t>(32 * fields.size() + 33);
  Put16(&h[8], static_cast<uint16_t>(header_length));
  Put16(&h[10], static_cast<uint16_t>(record_length));
  h[header_length - 1] = 0x0D;
  h[header_length] = 0x1A;
  int fd = platform::OpenWorkFile(file_name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) {
    errors.KitError(KitFailure::System(errno), file_name);
    return false;
  }
  bool ok = platform::WriteFullyAt(fd, 0, h.data(), h.size());
  int error = errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (!ok) errors.KitError(KitFailure::System(error), file_name);
  return ok;
}

Table::Table(KitErrors& errors) : state_(std::make_unique<State>()), errors_(errors) {}

Table::~Table() {
  // The way out of a run: a failure here (reported through the kit's errors) must
  // not end the process.
  try {
    AwaitAhead();
    if (open_) Close();
  } catch (...) {
  }
}

bool Table::Init(const std::string& name) {
  AwaitAhead();
  if (open_) Close();
  state_ = std::make_unique<State>();
  State& s = *state_;
  name_ = name;
  usable_ = false;
  buffer_ = nullptr;
  binding_ = 0;
  eof_ = bof_ = false;
  recno_ = 0;
  record_count_ = 0;
  s.file.name = name + ".DBF";
  int fd = platform::OpenWorkFile(s.file.name, O_RDONLY);
  if (fd < 0) {
    errors_.KitError(KitFailure::System(errno), s.file.name);
    return false;
  }
  struct stat st {};
  std::vector<uint8_t> h(32, 0);
  // A file too short for a header or not of the kind is no table; a read that fails
  // otherwise is the system's failure.
  bool read_ok = fstat(fd, &st) == 0 && (st.st_size < 32 || platform::ReadFullyAt(fd, 0, h.data(), 32));
  std::string damage;
  if (!read_ok) {
    const int error = errno ? errno : EIO;
    close(fd);
    errors_.KitError(KitFailure::System(error), s.file.name);
    return false;
  }
  if (st.st_size < 32 || (h[0] != 0x03 && h[0] != 0x83)) {
    close(fd);
    errors_.KitError(KitCode::NotATable, s.file.name);
    return false;
  }
  s.file.header_length = Get16(&h[8]);
  s.file.record_length = Get16(&h[10]);
  uint64_t size = static_cast<uint64_t>(st.st_size);
  if (s.file.header_length < 33 || s.file.header_length > size || s.file.record_length < 1) {
    damage = "header";
  } else {
    h.resize(s.file.header_length);
    if (!platform::ReadFullyAt(fd, 0, h.data(), h.size())) {
      const int error = errno ? errno : EIO;
      close(fd);
      errors_.KitError(KitFailure::System(error), s.file.name);
      return false;
    } else {
      uint32_t offset = 1;
      for (uint32_t at = 32; at < s.file.header_length && h[at] != 0x0D; at += 32) {
        if (at + 32 > s.file.header_length) {
          damage = "field descriptors";
          break;
        }
        const uint8_t* d = &h[at];
        KeyField f;
        f.name.assign(reinterpret_cast<const char*>(d), strnlen(reinterpret_cast<const char*>(d), 11));
        f.type = static_cast<char>(d[11]);
        f.width = d[16];
        f.offset = static_cast<int>(offset);
        if (f.name.empty() || f.width == 0) {
          damage = "field descriptors";
          break;
        }
        offset += static_cast<uint32_t>(f.width);
        s.lookup.Add(f.name);
        s.fields.push_back(std::move(f));
      }
      if (damage.empty() && offset != s.file.record_length) damage = "record length";
    }
  }
  close(fd);
  if (!damage.empty()) {
    errors_.KitError(KitCode::NotATable, s.file.name + " (" + damage + ")");
    return false;
  }
  // Whole records the file holds; a header count that disagrees (a run that ended
  // before closing, a cut file) gives way to them.
  s.file.count = static_cast<long>((size - s.file.header_length) / s.file.record_length);
  s.buffer.assign(s.file.record_length, ' ');
  s.current.assign(s.file.record_length, ' ');
  s.old.assign(s.file.record_length, ' ');
  s.records.SetUp();
  record_count_ = s.file.count;
  usable_ = true;
  buffer_ = s.buffer.data();
  binding_ = NextBinding();
  return true;
}

void Table::Open() {
  AwaitAhead();
  if (open_ || !usable_) return;
  State& s = *state_;
  s.file.fd = platform::OpenWorkFile(s.file.name, O_RDWR);
  if (s.file.fd < 0) {
    errors_.KitError(KitFailure::System(errno), s.file.name);
    return;
  }
  s.written = false;
  s.records.SetUp();
  recno_ = 0;
  eof_ = bof_ = false;
  Blank();
  open_ = true;
}

void Table::Blank() {
  if (!usable_) return;
  std::fill(state_->buffer.begin(), state_->buffer.end(), ' ');
}

std::string Table::FieldGet(std::string_view field) { return std::string(FieldView(field)); }

std::string_view Table::FieldView(std::string_view field) { return FieldView(Field(field)); }

void Table::FieldPut(std::string_view field, std::string_view text) { FieldPut(Field(field), text); }

Table::FieldRef Table::Field(std::string_view name) {
  FieldRef ref{usable_ ? state_->lookup.Find(name) : -1, name};
  if (ref.number >= 0) {
    const KeyField& f = state_->fields[static_cast<size_t>(ref.number)];
    ref.offset = f.offset;
    ref.width = f.width;
    ref.binding = binding_;
  }
  return ref;
}

// A reference of another binding, of a missing field or on an unusable table: what
// the field's number means now, or the error.
std::string_view Table::CheckedFieldView(const FieldRef& field) {
  if (!usable_) return {};
  if (field.number < 0 || static_cast<size_t>(field.number) >= state_->fields.size()) {
    errors_.KitError(KitCode::FieldNotFound, std::string(field.name));
    return {};
  }
  const KeyField& f = state_->fields[static_cast<size_t>(field.number)];
  return std::string_view(state_->buffer.data() + f.offset, static_cast<size_t>(f.width));
}

void Table::CheckedFieldPut(const FieldRef& field, std::string_view text) {
  if (!usable_) return;
  if (field.number < 0 || static_cast<size_t>(field.number) >= state_->fields.size()) {
    errors_.KitError(KitCode::PutFieldNotFound, std::string(field.name));
    return;
  }
  const KeyField& f = state_->fields[static_cast<size_t>(field.number)];
  char* at = state_->buffer.data() + f.offset;
  size_t width = static_cast<size_t>(f.width);
  size_t used = std::min(text.size(), width);
  MoveBytes(at, text.data(), used);
  FillBlanks(at + used, width - used);
}

int32_t Table::DateGet(std::string_view field) {
  if (!usable_) return 0;
  State& s = *state_;
  int i = s.lookup.Find(field);
  if (i < 0) {
    errors_.KitError(KitCode::FieldNotFound, std::string(field));
    return 0;
  }
  const KeyField& f = s.fields[static_cast<size_t>(i)];
  return DateTextToDay(std::string_view(s.buffer.data() + f.offset, static_cast<size_t>(f.width)));
}

void Table::DatePut(std::string_view field, int32_t day_number) {
  if (!usable_) return;
  if (state_->lookup.Find(field) < 0) {
    errors_.KitError(KitCode::DatePutFieldNotFound, std::string(field));
    return;
  }
  FieldPut(field, DayToDateText(day_number));
}

void Table::GetRec(Move move) {
  AwaitAhead();
  // A table that could not be opened reads as empty, so that a walk over it ends.
  if (!open_) {
    eof_ = bof_ = true;
    return;
  }
  State& s = *state_;
  if (s.file.count == 0) {
    eof_ = bof_ = true;
    return;
  }
  Index* index = s.indexes.Controlling(errors_);
  // With no current record, Next starts at the top and Previous at the bottom.
  if (recno_ == 0 && move == Move::Next) move = Move::Top;
  if (recno_ == 0 && move == Move::Previous) move = Move::Bottom;
  long target = 0;
  if (index) {
    switch (move) {
      case Move::Top:
        target = index->First();
        break;
      case Move::Bottom:
        target = index->Last();
        break;
      case Move::Next:
        index->KeyInto(s.current.data(), s.key);
        target = index->Next(recno_, s.key);
        break;
      case Move::Previous:
        index->KeyInto(s.current.data(), s.key);
        target = index->Previous(recno_, s.key);
        break;
    }
  } else {
    switch (move) {
      case Move::Top:
        target = 1;
        break;
      case Move::Bottom:
        target = s.file.count;
        break;
      case Move::Next:
        target = recno_ < s.file.count ? recno_ + 1 : 0;
        break;
      case Move::Previous:
        target = recno_ > 1 ? recno_ - 1 : 0;
        break;
    }
  }
  if (target == 0) {
    if (move == Move::Next) {
      eof_ = true;
    } else if (move == Move::Previous) {
      bof_ = true;
    } else {
      eof_ = bof_ = true;  // an index without entries
    }
    return;
  }
  if (!s.ReadRecord(target, errors_)) {
    // A record that cannot be read ends the walk in the direction of the move;
    // staying put would make every walk over a damaged table endless.
    if (move != Move::Previous) eof_ = true;
    if (move != Move::Next) bof_ = true;
    return;
  }
  recno_ = target;
  eof_ = bof_ = false;
}

void Table::Go(long record_number) {
  AwaitAhead();
  if (!open_) return;
  State& s = *state_;
  if (!s.ReadRecord(record_number, errors_)) return;
  recno_ = record_number;
  eof_ = bof_ = false;
}

bool Table::Find(std::string_view key) {
  AwaitAhead();
  if (!open_) return false;
  State& s = *state_;
  Index* controlling = s.indexes.Controlling(errors_);
  if (!controlling) return false;
  Index& index = *controlling;
  if (!index.SearchKey(key, s.search)) return false;
  long found = index.Find(s.search);
  if (found == 0 || !s.ReadRecord(found, errors_)) return false;
  recno_ = found;
  eof_ = bof_ = false;
  return true;
}

Index* Table::SearchIndex(std::string_view key) {
  AwaitAhead();
  if (!open_) return nullptr;
  State& s = *state_;
  Index* index = s.indexes.Controlling(errors_);
  return index && index->SearchKey(key, s.search) ? index : nullptr;
}

long Table::FindAll(std::string_view key, std::vector<uint32_t>& records) {
  Index* index = SearchIndex(key);
  return index ? index->FindAll(state_->search, records) : 0;
}

long Table::FindFirst(std::string_view key, const std::function<bool(uint32_t)>& passed) {
  Index* index = SearchIndex(key);
  return index ? index->FindFirst(state_->search, passed) : 0;
}

void Table::PrefetchFirst(std::string_view key) {
  if (ahead_ || !open_) return;
  State& s = *state_;
  Index* index = s.indexes.SettledControlling();
  if (index && index->SearchKey(key, s.prefetch)) index->PrefetchFirst(s.prefetch);
}

void Table::Append() {
  AwaitAhead();
  if (!open_) return;
  State& s = *state_;
  long recno = s.file.count + 1;
  if (!s.records.Store(recno, s.buffer.data(), errors_)) return;
  s.file.count = recno;
  record_count_ = recno;
  s.written = true;
  std::memcpy(s.current.data(), s.buffer.data(), s.file.record_length);
  recno_ = recno;
  eof_ = bof_ = false;
  s.indexes.Appended(recno, s.buffer.data(), errors_);
  if (s.watcher) s.watcher(recno);
}

void Table::PutRec(long record_number) {
  AwaitAhead();
  if (!open_) return;
  State& s = *state_;
  if (record_number <= 0 || record_number > s.file.count) {
    Append();
    return;
  }
  // The record's image before the change: the current record's copy, or the stored one
  // (copied, since storing the buffer overwrites it).
  const char* old = s.current.data();
  if (record_number != recno_) {
    const char* stored = s.records.Cached(record_number, errors_);
    if (!stored) return;
    std::memcpy(s.old.data(), stored, s.file.record_length);
    old = s.old.data();
  }
  if (!s.records.Store(record_number, s.buffer.data(), errors_)) return;
  s.written = true;
  s.indexes.Changed(record_number, old, s.buffer.data(), errors_);
  std::memcpy(s.current.data(), s.buffer.data(), s.file.record_length);
  recno_ = record_number;
  if (s.watcher) s.watcher(record_number);
}

void Table::WatchStores(std::function<void(long record_number)> watcher) { state_->watcher = std::move(watcher); }

void Table::IndexOn(const std::string& index_name, const std::string& key_field) {
  AwaitAhead();
  if (!open_) return;
  State& s = *state_;
  s.indexes.CloseAll(errors_);
  if (Trim(key_field).empty()) return;
  int i = s.lookup.Find(key_field);
  if (i < 0) {
    errors_.KitError(KitCode::KeyFieldNotFound, key_field);
    return;
  }
  std::string file_name = Trim(index_name).substr(0, kMaxIndexName) + ".NDX";
  std::unique_ptr<Index> index = Index::Build(file_name, s.fields[static_cast<size_t>(i)], s.records, errors_);
  if (!index) return;
  s.indexes.Attach(std::move(index));
  s.indexes.SetOrder(0);
  recno_ = 0;
  GetRec(Move::Top);
}

void Table::IndexUse(const std::string& index_names) {
  AwaitAhead();
  if (!open_) return;
  State& s = *state_;
  s.indexes.CloseAll(errors_);
  std::string name;
  std::vector<std::string> names;
  for (size_t i = 0; i <= index_names.size(); i++) {
    char c = i < index_names.size() ? index_names[i] : ',';
    if (c == ',' || c == ' ') {
      if (!name.empty()) names.push_back(name.substr(0, kMaxIndexName));
      name.clear();
    } else {
      name += c;
    }
  }
  if (names.size() > kMaxIndexes) names.resize(kMaxIndexes);
  for (const std::string& n : names) {
    std::string file_name = n + ".NDX";
    if (!platform::WorkFileExists(file_name)) {
      errors_.KitError(KitCode::IndexFileNotFound, file_name);
      continue;
    }
    std::unique_ptr<Index> index = Index::Attach(file_name, s.fields, s.records, errors_);
    if (index) s.indexes.Attach(std::move(index));
  }
  s.indexes.SetOrder(s.indexes.size() > 0 ? 0 : -1);
}

void Table::SetOrder(int n) {
  AwaitAhead();
  if (!open_) return;
  State& s = *state_;
  if (n >= 1 && n <= static_cast<int>(s.indexes.size())) s.indexes.SetOrder(n - 1);
}

void Table::SetRecordBlocks(size_t block_bytes, size_t blocks) {
  AwaitAhead();
  if (!open_) return;
  State& s = *state_;
  // A failed write is reported there; the blocks then stay as they are, so that the
  // records not written can still be read.
  if (s.records.WriteBackAll(errors_)) s.records.SetUp(block_bytes, blocks);
}

bool Table::Close() {
  AwaitAhead();
  if (!open_) return true;
  State& s = *state_;
  bool ok = s.indexes.CloseAll(errors_);
  int error = errno;
  if (!s.records.WriteBackAll(errors_)) {
    ok = false;
    error = errno;
  }
  s.records.Release();
  if (s.written) {
    uint8_t head[8];
    uint8_t eof = 0x1A;
    bool header_ok = platform::ReadFullyAt(s.file.fd, 0, head, sizeof head);
    if (header_ok) {
      Today(head + 1);
      Put32(head + 4, static_cast<uint32_t>(s.file.count));
    }
    uint64_t end = s.file.Offset(s.file.count + 1);
    if (!header_ok || !platform::WriteFullyAt(s.file.fd, 0, head, sizeof head) ||
        !platform::WriteFullyAt(s.file.fd, end, &eof, 1) || ftruncate(s.file.fd, static_cast<off_t>(end + 1)) != 0) {
      error = errno ? errno : EIO;
      errors_.KitError(KitFailure::System(error), s.file.name);
      ok = false;
    }
  }
  if (close(s.file.fd) != 0) {
    error = errno;
    ok = false;
  }
  s.file.fd = -1;
  open_ = false;
  errno = ok ? 0 : error;
  return ok;
}

bool Table::WidenField(const FieldRef& field, int width, bool right_aligned) {
  AwaitAhead();
  if (!open_) return false;
  State& s = *state_;
  if (field.number < 0 || static_cast<size_t>(field.number) >= s.fields.size()) {
    errors_.KitError(KitCode::PutFieldNotFound, std::string(field.name));
    return false;
  }
  const size_t number = static_cast<size_t>(field.number);
  const KeyField before = s.fields[number];
  if (width <= before.width) return true;
  const uint32_t grow = static_cast<uint32_t>(width - before.width);
  if (width > kMaxFieldWidth || s.file.record_length + grow > kMaxRecordLength) return false;
  // The indexes take in their waiting changes from the records as they are, and the
  // file gets every record.
  s.indexes.SettleAll(errors_);
  if (!s.records.WriteBackAll(errors_)) return false;
  s.records.Release();
  const uint32_t old_length = s.file.record_length, new_length = old_length + grow;
  const size_t head = static_cast<size_t>(before.offset), tail = old_length - head - size_t(before.width);
  // One record in the new layout: the field's text padded on the side it is not
  // aligned to.
  auto relay = [&](const char* from, char* to) {
    std::memcpy(to, from, head);
    char* at = to + head;
    if (right_aligned) {
      FillBlanks(at, grow);
      std::memcpy(at + grow, from + head, size_t(before.width));
    } else {
      std::memcpy(at, from + head, size_t(before.width));
      FillBlanks(at + before.width, grow);
    }
    std::memcpy(at + width, from + head + size_t(before.width), tail);
  };
  auto fail = [&](int error) {
    errors_.KitError(KitFailure::System(error ? error : EIO), s.file.name);
    return false;
  };
  // The records move from the last to the first, a run at a time: a record's new place
  // lies at or after its old one, so no record is overwritten before it is read.
  const long per_run = std::max<long>(1, static_cast<long>((256u << 10) / new_length));
  std::vector<char> in, out;
  for (long last = s.file.count; last >= 1;) {
    const long first = std::max<long>(1, last - per_run + 1), n = last - first + 1;
    in.resize(size_t(n) * old_length);
    out.resize(size_t(n) * new_length);
    if (!platform::ReadFullyAt(s.file.fd, s.file.Offset(first), in.data(), in.size())) return fail(errno);
    for (long i = 0; i < n; i++) relay(in.data() + size_t(i) * old_length, out.data() + size_t(i) * new_length);
    if (!platform::WriteFullyAt(s.file.fd, s.file.header_length + uint64_t(first - 1) * new_length, out.data(),
                                out.size()))
      return fail(errno);
    last = first - 1;
  }
  // The header: the field's width, the record length, the count; the end-of-file byte.
  uint8_t width_byte = static_cast<uint8_t>(width), length[2], count[4], eof = 0x1A;
  Put16(length, static_cast<uint16_t>(new_length));
  Put32(count, static_cast<uint32_t>(s.file.count));
  const uint64_t end = s.file.header_length + uint64_t(s.file.count) * new_length;
  if (!platform::WriteFullyAt(s.file.fd, 32 + 32 * number + 16, &width_byte, 1) ||
      !platform::WriteFullyAt(s.file.fd, 10, length, 2) || !platform::WriteFullyAt(s.file.fd, 4, count, 4) ||
      !platform::WriteFullyAt(s.file.fd, end, &eof, 1) || ftruncate(s.file.fd, static_cast<off_t>(end + 1)) != 0)
    return fail(errno);
  s.written = true;  // Close dates the header
  s.file.record_length = new_length;
  s.fields[number].width = width;
  for (size_t i = number + 1; i < s.fields.size(); i++) s.fields[i].offset += static_cast<int>(grow);
  for (std::vector<char>* image : {&s.buffer, &s.current, &s.old}) {
    std::vector<char> wider(new_length);
    relay(image->data(), wider.data());
    image->swap(wider);
  }
  s.records.SetUp();
  // References named before go the checked way from now on.
  buffer_ = s.buffer.data();
  binding_ = NextBinding();
  s.indexes.Relaid(s.fields, s.fields[number].name, errors_);
  return true;
}

std::string Table::VerifyIndexes() {
  AwaitAhead();
  if (!open_) return "";
  TableIndexes& indexes = state_->indexes;
  indexes.SettleAll(errors_);
  for (size_t i = 0; i < indexes.size(); i++) {
    std::string why = indexes[i].Verify();
    if (!why.empty()) return indexes[i].file_name() + ": " + why;
  }
  return "";
}

int Table::IndexCount() const {
  AwaitAhead();
  return static_cast<int>(state_->indexes.size());
}

void Table::SettleIndexesAhead() {
  AwaitAhead();
  if (!open_) return;
  ahead_ = state_->indexes.BuildAhead();
}

void Table::FinishAhead() const {
  ahead_ = false;
  state_->indexes.FinishAhead(errors_);
}

}  // namespace veskor::kit
