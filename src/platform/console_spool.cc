// The console spool: calls kept as a byte code (a code byte, then its numbers as
// base-128 digits and its texts with their length first), in memory and, past the
// buffer's size, in an unnamed scratch file that goes with the spool.
#include "platform/console_spool.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/files.h"
#include "platform/interrupts.h"
#include "platform/work_area.h"

namespace veskor::platform {

// The buffer gets its full size here and never grows; used_ tells how much of it holds kept calls,
// which is why Replay hands both to the reader.
ConsoleSpool::ConsoleSpool(int attr, bool plain)
    : buffer_(kBufferSize), attr_(attr), problem_side_(*this), plain_(plain) {}

ConsoleSpool::~ConsoleSpool() {
  if (fd_ >= 0) ::close(fd_);
}

// A call may be split between the scratch file and the buffer, since bytes are copied up to the
// buffer's end and the rest follows after a spill. Spill empties the buffer even when it fails, so
// each pass copies at least one byte and the loop ends.
void ConsoleSpool::PutBytes(const char* bytes, std::size_t size) {
  while (size > 0) {
    if (used_ == kBufferSize) Spill();
    const std::size_t part = std::min(size, kBufferSize - used_);
    std::memcpy(buffer_.data() + used_, bytes, part);
    used_ += part;
    bytes += part;
    size -= part;
  }
}

// Lowest seven bits first, with the top bit set on every byte but the last: 300 becomes AC 02, and
// anything below 128 takes one byte. SpoolReader::Number undoes this.
void ConsoleSpool::PutNumber(uint64_t number) {
  while (number >= 0x80) {
    Put(static_cast<uint8_t>(number | 0x80));
    number >>= 7;
  }
  Put(static_cast<uint8_t>(number));
}

void ConsoleSpool::PutText(std::string_view text) {
  PutNumber(text.size());
  PutBytes(text.data(), text.size());
}

void ConsoleSpool::WriteTo(std::string_view text, int side) {
  // Each side has its own last text because Replay keeps one per side too; the two must change at
  // the same calls, or a kWriteAgain would repeat the wrong text. Both start empty, so an empty
  // first text is rightly kept as kWriteAgain.
  std::string& last = last_write_[side == 0 ? 0 : 1];
  if (text.size() == last.size() && std::memcmp(text.data(), last.data(), text.size()) == 0) {
    Op(kWriteAgain | side);
    return;
  }
  last.assign(text);
  Op(kWrite | side);
  PutText(text);
}

// Plain bytes are kept a piece at a time, so that they never take much memory.
constexpr std::size_t kPlainPiece = 64 * 1024;

void ConsoleSpool::Write(std::string_view text) {
  if (!plain_) {
    WriteTo(text, 0);
    return;
  }
  AppendPlainText(text, plain_bytes_);
  if (!text.empty()) plain_line_ = PlainLine::kOpen;
  // The limit is tested after the append, so one long text can make a piece larger than
  // kPlainPiece.
  if (plain_bytes_.size() >= kPlainPiece) KeepPlain();
}

void ConsoleSpool::NewLine() {
  if (!plain_) {
    Op(kNewLine);
    return;
  }
  plain_bytes_ += '\n';
  plain_line_ = PlainLine::kClosed;
}

bool ConsoleSpool::PlainScreenOp() {
  if (!plain_) return false;
  // Plain mode ends a line left open before the cursor moves elsewhere.
  const PlainLine was = plain_line_;
  plain_line_ = PlainLine::kClosed;
  // The kept call makes the real console end a line it may have open, so the state is closed from
  // here on either way. No plain bytes can be waiting at this point, so the call needs no
  // KeepPlain before it.
  if (was == PlainLine::kUnknown) return false;  // nothing made yet: the call is kept
  if (was == PlainLine::kOpen) plain_bytes_ += '\n';
  return true;
}

void ConsoleSpool::KeepPlain() {
  if (plain_bytes_.empty()) return;
  // The code carries the line state after the last byte, which PutPlainBytes needs to set its own.
  // Bytes exist only once that state is known, so kUnknown never gets here.
  Op(plain_line_ == PlainLine::kOpen ? kPlainOpen : kPlainClosed);
  PutText(plain_bytes_);
  plain_bytes_.clear();
}

void ConsoleSpool::Bell() {
  // A bell leaves the line as it was: made ahead only once that is known, so that
  // the bytes kept always tell whether a line is open after them.
  if (!plain_ || plain_line_ == PlainLine::kUnknown) {
    Op(kBell);
    return;
  }
  plain_bytes_ += '\a';
}

// The count of numbers is not kept: Replay must read as many for each code as were given here.
void ConsoleSpool::Numbers(int code, std::initializer_list<int> numbers) {
  Op(code);
  // Zig-zag: a small number of either sign is one byte.
  for (const int n : numbers) PutNumber((static_cast<uint64_t>(n) << 1) ^ static_cast<uint64_t>(int64_t{n} >> 63));
}

void ConsoleSpool::SetWindow(int left, int top, int right, int bottom) {
  if (!PlainScreenOp()) Numbers(kSetWindow, {left, top, right, bottom});
}

void ConsoleSpool::GotoXY(int column, int row) {
  if (!PlainScreenOp()) Numbers(kGotoXY, {column, row});
}

void ConsoleSpool::SetTextAttr(int attr) {
  attr_ = attr;
  // The bytes made so far must go in before the call, or the replay would do the two in the wrong
  // order.
  KeepPlain();
  Numbers(kSetTextAttr, {attr});
}

void ConsoleSpool::SaveScreen() {
  saved_attrs_.push_back(attr_);
  KeepPlain();
  Op(kSaveScreen);
}

void ConsoleSpool::RestoreScreen() {
  // A restore without a save leaves the attribute alone, as the plain console does, but the call
  // is kept all the same.
  if (!saved_attrs_.empty()) {
    attr_ = saved_attrs_.back();
    saved_attrs_.pop_back();
  }
  KeepPlain();
  Op(kRestoreScreen);
}

Console& ConsoleSpool::Problem(std::string_view kind) {
  KeepPlain();
  Op(kProblem);
  PutText(kind);
  // Plain bytes carry no side and are replayed on the main console, so the problem's lines simply
  // continue the same run of bytes and the same line state.
  if (plain_) return *this;
  return problem_side_;
}

void ConsoleSpool::NoteFailure(int exit_code, const std::string& line) {
  KeepPlain();
  Numbers(kNoteFailure, {exit_code});
  PutText(line);
}

void ConsoleSpool::Spill() {
  if (error_ == 0) {
    if (fd_ < 0 && (fd_ = OpenScratchFile()) < 0) error_ = errno;
    // The first error stays: later spills skip the file and only empty the buffer, and Replay then
    // refuses to start. EIO stands in when errno is 0, because an error_ of 0 would mean success.
    if (error_ == 0 && !WriteAll(fd_, buffer_.data(), used_)) error_ = errno != 0 ? errno : EIO;
  }
  used_ = 0;
}

namespace {

// Reads the kept calls back, a buffer at a time: from the scratch file, then from
// what was still in memory.
class SpoolReader {
 public:
  SpoolReader(int fd, const std::vector<char>& tail, std::size_t tail_size)
      : fd_(fd), tail_(tail), tail_size_(tail_size), buffer_(64 * 1024) {}

  // May read the next block to find out. A read error also counts as the end, so the caller has to
  // look at error() afterwards.
  bool AtEnd() { return pos_ == len_ && !Refill(); }
  int error() const { return error_; }
  // False at the end (or on a read error): the spool was cut, which cannot happen.
  bool Byte(uint8_t& byte) {
    if (pos_ == len_ && !Refill()) return false;
    byte = static_cast<uint8_t>(data_[pos_++]);
    return true;
  }
  bool Number(uint64_t& number) {
    number = 0;
    // At most ten bytes are taken, enough for 64 bits; a tenth byte that still announces another
    // makes the number invalid.
    for (int shift = 0; shift < 64; shift += 7) {
      uint8_t byte;
      if (!Byte(byte)) return false;
      number |= static_cast<uint64_t>(byte & 0x7F) << shift;
      if ((byte & 0x80) == 0) return true;
    }
    return false;
  }
  bool Signed(int& number) {
    uint64_t zigzag;
    if (!Number(zigzag)) return false;
    // Undoes the zig-zag: the low bit is the sign. 5 gives 2 ^ -1 = -3, and 6 gives 3 ^ 0 = 3.
    number = static_cast<int>(static_cast<int64_t>(zigzag >> 1) ^ -static_cast<int64_t>(zigzag & 1));
    return true;
  }
  bool Text(std::string& text) {
    uint64_t size;
    if (!Number(size)) return false;
    text.clear();
    // A text can be longer than the read buffer or run from the file into the tail, so it is
    // gathered block by block.
    while (text.size() < size) {
      if (pos_ == len_ && !Refill()) return false;
      const std::size_t part = std::min<std::size_t>(size - text.size(), len_ - pos_);
      text.append(data_ + pos_, part);
      pos_ += part;
    }
    return true;
  }

 private:
  // Called only when the current block is used up. Returning true promises at least one byte at
  // pos_.
  bool Refill() {
    pos_ = len_ = 0;
    if (fd_ >= 0 && !file_done_) {
      const ssize_t n = ReadSome(fd_, buffer_.data(), buffer_.size());
      if (n < 0) {
        error_ = errno;
        return false;
      }
      if (n > 0) {
        data_ = buffer_.data();
        len_ = static_cast<std::size_t>(n);
        return true;
      }
      file_done_ = true;
    }
    if (tail_done_) return false;
    tail_done_ = true;
    data_ = tail_.data();
    // Only the used part of the spool's buffer counts; the vector itself always has its full size.
    len_ = tail_size_;
    return len_ > 0;
  }
  static ssize_t ReadSome(int fd, char* into, std::size_t size) {
    for (;;) {
      const ssize_t n = ::read(fd, into, size);
      if (n >= 0 || errno != EINTR) return n;
    }
  }

  int fd_;
  // A reference to the spool's own buffer, so nothing may be added to the spool while a reader is
  // at work.
  const std::vector<char>& tail_;
  std::size_t tail_size_;
  std::vector<char> buffer_;
  const char* data_ = nullptr;
  std::size_t pos_ = 0, len_ = 0;
  bool file_done_ = false, tail_done_ = false;
  int error_ = 0;
};

}  // namespace

bool ConsoleSpool::Replay(Console& console) {
  // This can itself spill and fail, so it has to come before the test of error_.
  KeepPlain();
  if (error_ != 0) {
    errno = error_;
    return false;
  }
  // Writing left the file's offset at its end; reading shares that offset and has to start from
  // the front.
  if (fd_ >= 0 && ::lseek(fd_, 0, SEEK_SET) != 0) return false;
  SpoolReader in(fd_, buffer_, used_);
  // Until a kProblem is met, calls marked for a problem would go to the main console.
  Console* problem = &console;
  std::string text[2];
  std::string plain;
  std::string kind;
  while (!in.AtEnd()) {
    uint8_t code;
    // The result needs no test: AtEnd has just made sure of a byte.
    in.Byte(code);
    const int side = code & kToProblem ? 1 : 0;
    Console& to = side ? *problem : console;
    bool ok = true;
    int a = 0, b = 0, c = 0, d = 0;
    switch (code & ~kToProblem) {
      case kWrite:
        ok = in.Text(text[side]);
        if (ok) to.Write(text[side]);
        break;
      case kWriteAgain:
        to.Write(text[side]);
        break;
      case kNewLine:
        to.NewLine();
        break;
      case kClearScreen:
        to.ClearScreen();
        break;
      case kSetWindow:
        ok = in.Signed(a) && in.Signed(b) && in.Signed(c) && in.Signed(d);
        if (ok) to.SetWindow(a, b, c, d);
        break;
      case kGotoXY:
        ok = in.Signed(a) && in.Signed(b);
        if (ok) to.GotoXY(a, b);
        break;
      case kInsertLine:
        to.InsertLine();
        break;
      case kSetTextAttr:
        ok = in.Signed(a);
        if (ok) to.SetTextAttr(a);
        break;
      case kBell:
        to.Bell();
        break;
      case kWaitKey:
        to.WaitKey();
        break;
      case kFlush:
        to.Flush();
        break;
      case kSaveScreen:
        to.SaveScreen();
        break;
      case kRestoreScreen:
        to.RestoreScreen();
        break;
      case kProblem:
        ok = in.Text(kind);
        // Stays in force for all marked calls up to the next kProblem.
        if (ok) problem = &console.Problem(kind);
        break;
      case kNoteFailure:
        ok = in.Signed(a) && in.Text(kind);
        // The qualifier is needed: inside the class the bare name finds the member, which would
        // keep the failure again instead of noting it.
        if (ok) platform::NoteFailure(a, kind);
        break;
      case kPlainOpen:
      case kPlainClosed:
        ok = in.Text(plain);
        if (ok) console.PutPlainBytes(plain, (code & ~kToProblem) == kPlainOpen);
        break;
      default:
        ok = false;
    }
    if (!ok) {
      // Without a read error the bytes themselves made no sense (cut short, or an unknown code),
      // which is reported as EIO. Calls already replayed stay done.
      errno = in.error() != 0 ? in.error() : EIO;
      return false;
    }
  }
  if (in.error() != 0) {
    errno = in.error();
    return false;
  }
  return true;
}

}  // namespace veskor::platform
