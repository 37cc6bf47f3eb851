// The .NDX file and its keys. Page 0 is the header; every other page holds a 4-byte
// entry count and entries of (left page, record number, key): leaves carry record
// numbers (left page 0), inner pages n separator keys (each the last key of its left
// subtree, as every dBASE reader expects) and n + 1 page pointers. Here: opening and attaching a file (its tree read
// once to give the entries their sequences), keys, sequences, Flush and Close.
#include "worktables/ndx_index.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <numeric>

#include "base/day_numbers.h"
#include "base/short_bytes.h"
#include "base/text_ops.h"
#include "platform/files.h"
#include "platform/work_area.h"
#include "worktables/little_endian.h"
#include "worktables/ndx_internal.h"

namespace veskor::kit {

namespace {

constexpr int kMaxDepth = 64;

// A numeric field's text as a number: blanks around it, an optional sign, digits
// with an optional decimal point. A blank field is 0.
bool NumberOf(std::string_view text, double& value) {
  std::string t = Trim(text);
  value = 0;
  if (t.empty()) return true;
  size_t i = 0;
  if (t[i] == '+' || t[i] == '-') i++;
  bool digits = false, point = false;
  for (; i < t.size(); i++) {
    if (t[i] >= '0' && t[i] <= '9') {
      digits = true;
    } else if (t[i] == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  if (!digits) return false;
  value = std::strtod(t.c_str(), nullptr);
  return true;
}

// A hash of one entry, its record number and key. Summed over the entries it is the
// same in any order, so the entries met in key order and the records read in record
// order can be compared without keeping either. Every step is a bijection of the
// state, so one entry with another key or record number always changes the sum.
uint64_t EntryHash(uint32_t recno, const uint8_t* key, size_t length) {
  uint64_t h = (recno + 0x9E3779B97F4A7C15u) * 0xBF58476D1CE4E5B9u;
  for (; length >= 8; length -= 8, key += 8) {
    uint64_t w;
    std::memcpy(&w, key, 8);
    h = (h ^ w) * 0xFF51AFD7ED558CCDu;
    h ^= h >> 32;
  }
  for (; length > 0; length--, key++) h = (h ^ *key) * 0x100000001B3u;
  h ^= h >> 29;
  h *= 0x94D049BB133111EBu;
  return h ^ (h >> 32);
}

}  // namespace

Index::Index(const std::string& file_name, const KeyField& key, KitErrors& errors)
    : file_(file_name, errors), key_(key) {}

Index::~Index() {
  if (file_.fd >= 0) Close();
}

bool Index::SetUpKey() {
  if (key_.type == 'N' || key_.type == 'D' || key_.type == 'F') {
    key_type_ = 1;
    key_length_ = 8;
  } else {
    key_type_ = 0;
    key_length_ = std::min(key_.width, kMaxKeyLength);
  }
  entry_size_ = (key_length_ + 8 + 3) / 4 * 4;
  leaf_max_ = (kPageSize - 4) / entry_size_;
  inner_max_ = leaf_max_ - 1;  // n keys and n + 1 full entries fit the page
  return key_length_ > 0;
}

bool Index::WriteHeader() {
  uint8_t h[kPageSize] = {};
  Put32(h + 0, root_);
  Put32(h + 4, file_.page_count);
  Put16(h + 12, static_cast<uint16_t>(key_length_));
  Put16(h + 14, static_cast<uint16_t>(leaf_max_));
  Put16(h + 16, static_cast<uint16_t>(key_type_));
  Put16(h + 18, static_cast<uint16_t>(entry_size_));
  h[23] = 0;  // not unique
  std::string expr = key_.name.substr(0, 100);
  std::memcpy(h + 24, expr.data(), expr.size());
  if (!platform::WriteFullyAt(file_.fd, 0, h, sizeof h)) {
    Fail(KitFailure::System(errno), file_.name);
    return false;
  }
  header_dirty_ = false;
  return true;
}

bool Index::ReadHeader(const std::vector<KeyField>& fields) {
  uint8_t h[kPageSize];
  if (!platform::ReadFullyAt(file_.fd, 0, h, sizeof h)) {
    // A file too short for its header is damaged; any other failure is the system's.
    const int error = errno ? errno : EIO;
    struct stat st {};
    if (fstat(file_.fd, &st) == 0 && st.st_size < kPageSize)
      Fail(KitCode::RecordOrPageOutOfRange, "header of " + file_.name);
    else
      Fail(KitFailure::System(error), file_.name);
    return false;
  }
  root_ = Get32(h);
  file_.page_count = Get32(h + 4);
  int key_length = Get16(h + 12);
  int key_type = Get16(h + 16);
  int entry_size = Get16(h + 18);
  std::string expr(reinterpret_cast<const char*>(h + 24), strnlen(reinterpret_cast<const char*>(h + 24), 100));
  expr = UpperCase(Trim(expr));
  const KeyField* field = nullptr;
  for (const KeyField& f : fields) {
    if (UpperCase(f.name) == expr) {
      field = &f;
      break;
    }
  }
  if (!field) {
    Fail(KitCode::KeyFieldNotFound, expr + " in " + file_.name);
    return false;
  }
  key_ = *field;
  SetUpKey();
  off_t size = lseek(file_.fd, 0, SEEK_END);
  if (key_length != key_length_ || key_type != key_type_ || entry_size != entry_size_ || size < 0 ||
      file_.page_count < 2 || root_ < 1 || root_ >= file_.page_count ||
      static_cast<uint64_t>(size) < uint64_t(file_.page_count) * kPageSize) {
    Fail(KitCode::RecordOrPageOutOfRange, "header of " + file_.name);
    return false;
  }
  return true;
}

uint32_t Index::AllocatePage() {
  shape_++;
  uint32_t page;
  if (!free_pages_.empty()) {
    page = free_pages_.back();
    free_pages_.pop_back();
  } else {
    page = file_.page_count++;
    header_dirty_ = true;
  }
  sep_seq_.Clear(page);
  if (page < page_free_.size()) page_free_[page] = false;
  return page;
}

void Index::FreePage(uint32_t page) {
  shape_++;
  // The page stays in the file unreferenced and is reused by the next split.
  cache_.Clear(page);
  sep_seq_.Clear(page);
  if (page_free_.size() <= page) page_free_.resize(page + 1, false);
  page_free_[page] = true;
  free_pages_.push_back(page);
}

void Index::ResetSeqs(size_t slots) {
  seq_identity_ = true;
  std::vector<uint32_t>().swap(seq_of_rec_);
  seq_slots_ = slots;
  next_seq_ = 1;
}

void Index::ClearSeq(long recno) {
  if (seq_identity_) MaterialiseSeqs();
  seq_of_rec_[static_cast<size_t>(recno) - 1] = 0;
}

void Index::MaterialiseSeqs() {
  if (!seq_identity_) return;
  seq_of_rec_.assign(seq_slots_, 0);
  std::iota(seq_of_rec_.begin(), seq_of_rec_.begin() + (next_seq_ - 1), 1u);
  seq_identity_ = false;
}

long Index::IndexedCount() const {
  if (seq_identity_) return static_cast<long>(next_seq_ - 1);
  return std::count_if(seq_of_rec_.begin(), seq_of_rec_.end(), [](uint32_t s) { return s != 0; });
}

bool Index::Flush() {
  if (file_.fd < 0) return true;
  bool ok = true;
  int error = 0;
  if (!cache_.WriteChanged()) {
    error = errno;
    ok = false;
  }
  if (ok && !WriteHeader()) {
    error = errno;
    ok = false;
  }
  if (!ok) {
    Fail(KitFailure::System(error), file_.name);
    errno = error;
  }
  return ok;
}

bool Index::Close() {
  if (file_.fd < 0) return true;
  bool ok = file_.broken || Flush();  // a failed index is not written to again
  int error = errno;
  if (close(file_.fd) != 0 && ok) {
    error = errno;
    ok = false;
    Fail(KitFailure::System(error), file_.name);
  }
  file_.fd = -1;
  cache_.ForgetStagedRuns();
  errno = error;
  return ok;
}

// ---- keys and order ----------------------------------------------------------

std::string Index::KeyOf(const char* record) {
  std::string key;
  KeyInto(record, key);
  return key;
}

void Index::ConvertedKeyInto(const char* record, std::string& key) {
  if (!MakeKey(record, key)) file_.errors.KitError(KitCode::KeyDoesNotConvert, key_.name);
}

bool Index::MakeKey(const char* record, std::string& key) const {
  if (key_type_ == 0) {
    key.resize(static_cast<size_t>(key_length_));
    MoveBytes(key.data(), record + key_.offset, static_cast<size_t>(key_length_));
    return true;
  }
  std::string_view text(record + key_.offset, static_cast<size_t>(key_.width));
  double value = 0;
  bool ok;
  if (key_.type == 'D') {
    ok = Trim(text).empty() || (value = DateTextToDay(text)) != 0;
  } else {
    ok = NumberOf(text, value);
  }
  key.assign(8, '\0');
  std::memcpy(key.data(), &value, 8);
  return ok;
}

bool Index::SearchKey(std::string_view text, std::string& key) const {
  if (key_type_ == 0) {
    size_t length = static_cast<size_t>(key_length_);
    size_t used = std::min(text.size(), length);
    key.resize(length);
    MoveBytes(key.data(), text.data(), used);
    FillBlanks(key.data() + used, length - used);
    return true;
  }
  double value = 0;
  if (key_.type == 'D') {
    value = DateTextToDay(text);
    if (value == 0 && !Trim(text).empty()) return false;
  } else if (!NumberOf(text, value)) {
    return false;
  }
  key.assign(8, '\0');
  std::memcpy(key.data(), &value, 8);
  return true;
}

// ---- attaching ----------------------------------------------------------------

std::unique_ptr<Index> Index::Attach(const std::string& file_name, const std::vector<KeyField>& fields,
                                     RecordSource& records, KitErrors& errors) {
  std::unique_ptr<Index> index(new Index(file_name, KeyField{}, errors));
  index->file_.fd = platform::OpenWorkFile(file_name, O_RDWR);
  if (index->file_.fd < 0) {
    errors.KitError(KitFailure::System(errno), file_name);
    return nullptr;
  }
  if (!index->ReadHeader(fields)) return nullptr;
  index->ResetSeqs(static_cast<size_t>(records.Count()));
  index->sep_seq_.Reset();
  std::vector<bool> visited(index->file_.page_count, false);
  std::string last;
  int leaf_depth = -1;
  uint64_t entry_sum = 0;
  if (!index->Walk(index->root_, 0, leaf_depth, last, visited, entry_sum)) {
    index->Fail(KitCode::RecordOrPageOutOfRange, "page order of " + file_name);
    return nullptr;
  }
  // A key changed in an entry may leave the order sound: the entry would then be
  // found by a key its record does not have, and a walk would meet it again and again.
  if (!index->EntriesMatchRecords(records, entry_sum)) {
    index->Fail(KitCode::RecordOrPageOutOfRange, "keys of " + file_name);
    return nullptr;
  }
  index->height_ = leaf_depth + 1;
  return index;
}

bool Index::EntriesMatchRecords(RecordSource& records, uint64_t entry_sum) {
  constexpr long kRecordsPerRead = 1024;
  const long count = records.Count();
  const size_t record_length = static_cast<size_t>(records.RecordLength());
  std::vector<char> block;
  std::string key;
  uint64_t sum = 0;
  for (long first = 1, n; first <= count; first += n) {
    const char* at = nullptr;
    n = records.Read(first, std::min(kRecordsPerRead, count - first + 1), block, at, file_.errors);
    if (n <= 0) {
      file_.broken = true;  // the failed read is reported, not the index as damaged
      return false;
    }
    for (long i = 0; i < n; i++) {
      const long recno = first + i;
      if (SeqOf(recno) == 0) continue;  // not in the index
      MakeKey(at + size_t(i) * record_length, key);
      sum += EntryHash(static_cast<uint32_t>(recno), reinterpret_cast<const uint8_t*>(key.data()), key.size());
    }
  }
  return sum == entry_sum;
}

// Reads the subtree of `page` in order, giving its entries the next sequence
// numbers and its separators theirs, and adds the entries' hashes to `entry_sum`.
// False when the file's tree is damaged.
bool Index::Walk(uint32_t page, int depth, int& leaf_depth, std::string& last, std::vector<bool>& visited,
                 uint64_t& entry_sum) {
  if (depth > kMaxDepth || page < 1 || page >= file_.page_count || visited[page]) return false;
  visited[page] = true;
  PageRef ref(*this, page);
  if (!ref.ok()) return false;
  const uint8_t* p = ref.data();
  uint32_t stored = Get32(p);
  if (stored > uint32_t(leaf_max_)) return false;
  int n = static_cast<int>(stored);
  auto k = [&](int i) { return Entry(p, i) + 8; };
  bool inner = n > 0 && Get32(Entry(p, 0)) != 0;
  if (!inner) {
    if (n > leaf_max_ || (leaf_depth >= 0 && leaf_depth != depth)) return false;
    leaf_depth = depth;
    for (int i = 0; i < n; i++) {
      uint32_t recno = Get32(Entry(p, i) + 4);
      if (Get32(Entry(p, i)) != 0 || recno < 1 || recno > SeqSlots() || SeqOf(recno) != 0) return false;
      if (!last.empty() && CompareKeys(reinterpret_cast<const uint8_t*>(last.data()), k(i)) > 0) return false;
      TakeNextSeq(recno);
      entry_sum += EntryHash(recno, k(i), static_cast<size_t>(key_length_));
      last.assign(reinterpret_cast<const char*>(k(i)), static_cast<size_t>(key_length_));
    }
    return true;
  }
  if (n > inner_max_) return false;  // fuller inner pages than this kit writes are refused
  std::vector<uint32_t> seqs(static_cast<size_t>(n));
  for (int i = 0; i <= n; i++) {
    if (!Walk(Get32(Entry(p, i)), depth + 1, leaf_depth, last, visited, entry_sum)) return false;
    if (i == n) break;
    if (!last.empty()) {
      int c = CompareKeys(reinterpret_cast<const uint8_t*>(last.data()), k(i));
      if (c > 0) return false;
      // A branch key above the subtree's last key (a file of another writer) bounds it
      // all the same; it becomes that key, as it is kept from here on.
      if (c < 0) {
        std::memcpy(Entry(ref.data(), i) + 8, last.data(), static_cast<size_t>(key_length_));
        ref.Touch();
      }
      seqs[static_cast<size_t>(i)] = next_seq_ - 1;
    }
    last.assign(reinterpret_cast<const char*>(k(i)), static_cast<size_t>(key_length_));
  }
  sep_seq_[page] = std::move(seqs);
  return true;
}

}  // namespace veskor::kit
