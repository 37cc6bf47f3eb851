// The .NDX B+ tree. Page 0 is the header; every other page holds a 4-byte entry
// count and entries of (left page, record number, key). Leaves carry record numbers
// (left page 0); inner pages carry n separator keys (each the upper bound of its
// left subtree) and n + 1 page pointers, record number 0. Builds sort the keys in
// bounded chunks, merge them and fill the pages bottom-up; changes go through the
// page cache and split, borrow or merge pages so every page but the root stays half full.
#include "worktables/ndx_index.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <numeric>
#include <queue>

#include "platform/files.h"
#include "base/text_ops.h"
#include "base/day_numbers.h"
#include "base/short_bytes.h"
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

}  // namespace

// ---- page layout -----------------------------------------------------------

// Entry counts as stored, limited to what a page of its kind can hold, so that a
// damaged count never leads outside the page.
int Index::LeafCount(const uint8_t* page) const { return static_cast<int>(std::min<uint32_t>(Get32(page), uint32_t(leaf_max_))); }
int Index::InnerCount(const uint8_t* page) const { return static_cast<int>(std::min<uint32_t>(Get32(page), uint32_t(inner_max_))); }

Index::Index(const std::string& file_name, const KeyField& key, KitErrors& errors)
    : file_name_(file_name), key_(key), errors_(errors) {}

Index::~Index() {
  if (fd_ >= 0) Close();
  cache_pages_in_use -= slots_.size();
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

void Index::Fail(int number, const std::string& detail) {
  if (!broken_) errors_.KitError(number, detail);
  broken_ = true;
}

bool Index::WriteHeader() {
  uint8_t h[kPageSize] = {};
  Put32(h + 0, root_);
  Put32(h + 4, page_count_);
  Put16(h + 12, static_cast<uint16_t>(key_length_));
  Put16(h + 14, static_cast<uint16_t>(leaf_max_));
  Put16(h + 16, static_cast<uint16_t>(key_type_));
  Put16(h + 18, static_cast<uint16_t>(entry_size_));
  h[23] = 0;  // not unique
  std::string expr = key_.name.substr(0, 100);
  std::memcpy(h + 24, expr.data(), expr.size());
  if (!platform::WriteFullyAt(fd_, 0, h, sizeof h)) {
    Fail(errno, file_name_);
    return false;
  }
  header_dirty_ = false;
  return true;
}

bool Index::ReadHeader(const std::vector<KeyField>& fields) {
  uint8_t h[kPageSize];
  if (!platform::ReadFullyAt(fd_, 0, h, sizeof h)) {
    Fail(100, "header of " + file_name_);
    return false;
  }
  root_ = Get32(h);
  page_count_ = Get32(h + 4);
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
    Fail(601, expr + " in " + file_name_);
    return false;
  }
  key_ = *field;
  SetUpKey();
  off_t size = lseek(fd_, 0, SEEK_END);
  if (key_length != key_length_ || key_type != key_type_ || entry_size != entry_size_ || size < 0 ||
      page_count_ < 2 || root_ < 1 || root_ >= page_count_ ||
      static_cast<uint64_t>(size) < uint64_t(page_count_) * kPageSize) {
    Fail(100, "header of " + file_name_);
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
    page = page_count_++;
    header_dirty_ = true;
  }
  sep_seq_.Clear(page);
  if (page < page_free_.size()) page_free_[page] = false;
  return page;
}

void Index::FreePage(uint32_t page) {
  shape_++;
  // The page stays in the file unreferenced and is reused by the next split.
  if (page < slot_of_page_.size() && slot_of_page_[page]) {
    Slot& slot = *slot_of_page_[page];
    std::memset(slot.data, 0, kPageSize);
    slot.dirty = true;
  }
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

void Index::GrowSeqs(size_t slots) {
  if (slots <= seq_slots_) return;
  seq_slots_ = slots;
  if (!seq_identity_) seq_of_rec_.resize(slots, 0);
}

uint32_t Index::TakeNextSeq(long recno) {
  GrowSeqs(static_cast<size_t>(recno));
  if (seq_identity_ && static_cast<uint64_t>(recno) != next_seq_) MaterialiseSeqs();
  uint32_t seq = next_seq_++;
  if (!seq_identity_) seq_of_rec_[static_cast<size_t>(recno) - 1] = seq;
  return seq;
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
  if (fd_ < 0) return true;
  bool ok = true;
  int error = 0;
  // Changed pages in file order; neighbours go out together, up to 64 in one write.
  std::vector<Slot*> dirty;
  for (Slot& slot : slots_) {
    if (slot.page != 0 && slot.dirty) dirty.push_back(&slot);
  }
  std::sort(dirty.begin(), dirty.end(), [](const Slot* a, const Slot* b) { return a->page < b->page; });
  constexpr size_t kRun = 64;
  std::vector<uint8_t> run;
  for (size_t i = 0; i < dirty.size() && ok;) {
    size_t j = i + 1;
    while (j < dirty.size() && j - i < kRun && dirty[j]->page == dirty[j - 1]->page + 1) j++;
    run.resize((j - i) * kPageSize);
    for (size_t k = i; k < j; k++) std::memcpy(run.data() + (k - i) * kPageSize, dirty[k]->data, kPageSize);
    if (!platform::WriteFullyAt(fd_, uint64_t(dirty[i]->page) * kPageSize, run.data(), run.size())) {
      error = errno;
      ok = false;
      ForgetStagedRuns();
      break;
    }
    NoteWritten(dirty[i]->page, run.data(), j - i);
    for (size_t k = i; k < j; k++) dirty[k]->dirty = false;
    i = j;
  }
  if (ok && !WriteHeader()) {
    error = errno;
    ok = false;
  }
  if (!ok) {
    Fail(error, file_name_);
    errno = error;
  }
  return ok;
}

bool Index::Close() {
  if (fd_ < 0) return true;
  bool ok = broken_ || Flush();  // a failed index is not written to again
  int error = errno;
  if (close(fd_) != 0 && ok) {
    error = errno;
    ok = false;
    Fail(error, file_name_);
  }
  fd_ = -1;
  ForgetStagedRuns();
  errno = error;
  return ok;
}

// ---- keys and order ----------------------------------------------------------

std::string Index::KeyOf(const char* record) {
  std::string key;
  KeyInto(record, key);
  return key;
}

void Index::KeyInto(const char* record, std::string& key) {
  if (key_type_ == 0) {
    key.resize(static_cast<size_t>(key_length_));
    MoveBytes(key.data(), record + key_.offset, static_cast<size_t>(key_length_));
    return;
  }
  std::string_view text(record + key_.offset, static_cast<size_t>(key_.width));
  double value = 0;
  bool ok;
  if (key_.type == 'D') {
    ok = Trim(text).empty() || (value = DateTextToDay(text)) != 0;
  } else {
    ok = NumberOf(text, value);
  }
  if (!ok) errors_.KitError(501, key_.name);
  key.assign(8, '\0');
  std::memcpy(key.data(), &value, 8);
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

int Index::CompareKeys(const uint8_t* a, const uint8_t* b) const {
  if (key_type_ == 0) return CompareBytes(a, b, static_cast<size_t>(key_length_));
  double x, y;
  std::memcpy(&x, a, 8);
  std::memcpy(&y, b, 8);
  return x < y ? -1 : (x > y ? 1 : 0);
}

int Index::Compare(const uint8_t* ka, uint32_t sa, const uint8_t* kb, uint32_t sb) const {
  int c = CompareKeys(ka, kb);
  if (c != 0) return c;
  return sa < sb ? -1 : (sa > sb ? 1 : 0);
}

uint32_t Index::LeafSeq(const uint8_t* page, int i) const {
  return SeqOf(Get32(ENTRY(page, i) + 4));
}

uint32_t Index::SepSeq(uint32_t page, int i) const {
  return sep_seq_.At(page, static_cast<size_t>(i));
}

// ---- attaching ----------------------------------------------------------------

std::unique_ptr<Index> Index::Attach(const std::string& file_name, const std::vector<KeyField>& fields,
                                     long record_count, KitErrors& errors) {
  std::unique_ptr<Index> index(new Index(file_name, KeyField{}, errors));
  index->fd_ = open(file_name.c_str(), O_RDWR);
  if (index->fd_ < 0) {
    errors.KitError(errno, file_name);
    return nullptr;
  }
  if (!index->ReadHeader(fields)) return nullptr;
  index->ResetSeqs(static_cast<size_t>(record_count));
  index->sep_seq_.Reset();
  std::vector<bool> visited(index->page_count_, false);
  std::string last;
  int leaf_depth = -1;
  if (!index->Walk(index->root_, 0, leaf_depth, last, visited)) {
    index->Fail(100, "page order of " + file_name);
    return nullptr;
  }
  index->height_ = leaf_depth + 1;
  return index;
}

// Reads the subtree of `page` in order, giving its entries the next sequence
// numbers and its separators theirs. False when the file's tree is damaged.
bool Index::Walk(uint32_t page, int depth, int& leaf_depth, std::string& last, std::vector<bool>& visited) {
  if (depth > kMaxDepth || page < 1 || page >= page_count_ || visited[page]) return false;
  visited[page] = true;
  PageRef ref(*this, page);
  if (!ref.ok()) return false;
  const uint8_t* p = ref.data();
  uint32_t stored = Get32(p);
  if (stored > uint32_t(leaf_max_)) return false;
  int n = static_cast<int>(stored);
  auto k = [&](int i) { return ENTRY(p, i) + 8; };
  bool inner = n > 0 && Get32(ENTRY(p, 0)) != 0;
  if (!inner) {
    if (n > leaf_max_ || (leaf_depth >= 0 && leaf_depth != depth)) return false;
    leaf_depth = depth;
    for (int i = 0; i < n; i++) {
      uint32_t recno = Get32(ENTRY(p, i) + 4);
      if (Get32(ENTRY(p, i)) != 0 || recno < 1 || recno > SeqSlots() || SeqOf(recno) != 0) return false;
      if (!last.empty() && CompareKeys(reinterpret_cast<const uint8_t*>(last.data()), k(i)) > 0) return false;
      TakeNextSeq(recno);
      last.assign(reinterpret_cast<const char*>(k(i)), static_cast<size_t>(key_length_));
    }
    return true;
  }
  if (n > inner_max_) return false;  // fuller inner pages than this kit writes are refused
  std::vector<uint32_t> seqs(static_cast<size_t>(n));
  for (int i = 0; i <= n; i++) {
    if (!Walk(Get32(ENTRY(p, i)), depth + 1, leaf_depth, last, visited)) return false;
    if (i == n) break;
    if (!last.empty()) {
      int c = CompareKeys(reinterpret_cast<const uint8_t*>(last.data()), k(i));
      if (c > 0) return false;
      // Equal to the subtree's last key: bound it by that entry; greater: below any equal key after it.
      seqs[static_cast<size_t>(i)] = c == 0 ? next_seq_ - 1 : 0;
    }
    last.assign(reinterpret_cast<const char*>(k(i)), static_cast<size_t>(key_length_));
  }
  sep_seq_[page] = std::move(seqs);
  return true;
}

}  // namespace veskor::kit
