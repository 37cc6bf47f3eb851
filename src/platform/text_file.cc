// Text files through one buffer each: DOS input rules on reading, CR LF on writing.
#include "platform/text_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/run_end.h"
#include "base/text_ops.h"
#include "platform/interrupts.h"
#include "platform/work_area.h"

namespace veskor::platform {

namespace {
constexpr std::size_t kBufferSize = 1 << 16;
constexpr std::size_t kMaxLine = 255;
constexpr char kCtrlZ = 0x1A;
}  // namespace

TextReader::~TextReader() { Close(); }

namespace {

bool CompressedName(const std::string& name) {
  const std::size_t n = name.size();
  return n >= 3 && name[n - 3] == '.' && (name[n - 2] | 0x20) == 'g' && (name[n - 1] | 0x20) == 'z';
}

}  // namespace

bool TextReader::Open(const std::string& name) {
  // Opened without waiting: the open of a named pipe would wait for its writer, and a
  // signal that came just before that wait began would be lost. Fill waits instead.
  if (!Adopt(::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK), name)) return false;
  const int flags = ::fcntl(fd_, F_GETFL);
  if (flags == -1 || ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) == -1) {
    const int error = errno;
    Close();
    errno = error;
    return false;
  }
  if (!CompressedName(name)) return true;
  gz_ = gzdopen(fd_, "rb");  // closes fd_ with it from now on
  if (gz_ == nullptr) {
    Close();
    errno = ENOMEM;
    return false;
  }
  gzbuffer(gz_, 1 << 17);
  return true;
}

bool TextReader::OpenWorkFile(const std::string& name) { return Adopt(platform::OpenWorkFile(name, O_RDONLY), name); }

bool TextReader::Adopt(int fd, const std::string& name) {
  Close();
  fd_ = fd;
  if (fd_ < 0) {
    // An open interrupted by a signal that ends the run ends it.
    if (errno == EINTR) StopIfInterrupted();
    return false;
  }
  name_ = name;
  struct stat st;
  may_wait_ = ::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode);
  buffer_.resize(kBufferSize);
  pos_ = len_ = 0;
  ended_ = false;
  error_ = 0;
  return true;
}

void TextReader::Close() {
  if (gz_ != nullptr)
    gzclose_r(gz_);
  else if (fd_ >= 0)
    ::close(fd_);
  gz_ = nullptr;
  fd_ = -1;
}

// Whether `text` holds a control byte other than an LF or a CR before an LF, the ends
// of lines: one pass over a whole buffer, which the compiler turns into vector code,
// spares the lines of a clean buffer their own test. A CR at the very end is left to
// the line that goes on in the next buffer, which is always tested.
static bool HoldsControlBytes(const char* text, std::size_t size) {
  if (size == 0) return false;
  unsigned char found = 0;
  for (std::size_t i = 0; i + 1 < size; ++i) {
    const unsigned char u = static_cast<unsigned char>(text[i]);
    const unsigned char next = static_cast<unsigned char>(text[i + 1]);
    found |= static_cast<unsigned char>((u < 0x20) & (u != '\n') & ((u != '\r') | (next != '\n'))) | (u == 0x7F);
  }
  const unsigned char last = static_cast<unsigned char>(text[size - 1]);
  found |= static_cast<unsigned char>((last < 0x20) & (last != '\n') & (last != '\r')) | (last == 0x7F);
  return found != 0;
}

long TextReader::ReadCompressed() {
  const int n = gzread(gz_, buffer_.data(), static_cast<unsigned>(buffer_.size()));
  int code = Z_OK;
  const char* what = gzerror(gz_, &code);
  if (code == Z_ERRNO) {
    if (errno == 0) errno = EIO;
    if (errno == EINTR) gzclearerr(gz_);  // nothing was taken: the read can be tried again
    return -1;
  }
  // Data that is no gzip stream at all (zlib would pass it on as it is), a stream
  // that breaks off, and one whose data or check is wrong are all damage.
  std::string damage;
  if (gzdirect(gz_)) {
    damage = "no gzip data";
  } else if (n < 0 || (n == 0 && code == Z_BUF_ERROR)) {
    damage = code == Z_BUF_ERROR ? "unexpected end of data" : what;
    if (damage.starts_with("<fd:")) damage.erase(0, damage.find(": ") + 2);  // zlib names the descriptor
  }
  if (!damage.empty())
    EndRun(kExitEarlyEnd, {"ERROR: compressed file " + name_ + " is damaged (" + damage + ") ... aborting."});
  return n;
}

bool TextReader::WouldWait() const {
  if (!may_wait_) return false;
  pollfd ready{fd_, POLLIN, 0};
  int n;
  do {
    n = ::poll(&ready, 1, 0);
  } while (n < 0 && errno == EINTR);
  return n == 0;  // nothing to read and the writer still there (a closed pipe polls as ready)
}

void TextReader::WaitReadable() {
  // In rounds, so that a signal that comes between two looks ends the run all the same.
  for (;;) {
    StopIfInterrupted();
    pollfd ready{fd_, POLLIN, 0};
    const int n = ::poll(&ready, 1, 100);
    if (n > 0 || (n < 0 && errno != EINTR)) return;  // bytes, the writer gone, or a read to report
  }
}

bool TextReader::Fill() {
  if (ended_ || fd_ < 0) return false;
  if (WouldWait()) {
    if (flush_before_wait_ != nullptr) flush_before_wait_->Flush();
    WaitReadable();
  }
  for (;;) {
    ssize_t n = gz_ != nullptr ? ReadCompressed() : ::read(fd_, buffer_.data(), buffer_.size());
    if (n < 0) {
      if (errno == EINTR) {
        StopIfInterrupted();
        continue;
      }
      error_ = errno;
      ended_ = true;
      return false;
    }
    if (n == 0) {
      ended_ = true;
      return false;
    }
    pos_ = 0;
    len_ = static_cast<std::size_t>(n);
    // A Ctrl-Z ends the text: what follows it is never seen.
    if (void* z = std::memchr(buffer_.data(), kCtrlZ, len_)) {
      len_ = static_cast<std::size_t>(static_cast<char*>(z) - buffer_.data());
      ended_ = true;
    }
    buffer_clean_ = !HoldsControlBytes(buffer_.data(), len_);
    return len_ > 0;
  }
}

bool TextReader::AtEnd() {
  if (pos_ < len_) return false;
  Fill();
  // A pending read error is not the end: the next ReadLine reports it.
  if (error_ != 0) return false;
  return pos_ >= len_;
}

bool TextReader::EndedSoFar() {
  if (pos_ < len_) return false;
  if (!ended_ && WouldWait()) return false;
  return AtEnd();
}

bool TextReader::TakeUsualLine(std::string_view& line) {
  if (error_ != 0 || pos_ >= len_) return false;
  char* start = buffer_.data() + pos_;
  const std::size_t window = std::min(len_ - pos_, kMaxLine + 2);
  const char* nl = static_cast<const char*>(std::memchr(start, '\n', window));
  if (nl == nullptr) return false;
  std::size_t take = static_cast<std::size_t>(nl - start);
  pos_ += take + 1;
  if (take > 0 && start[take - 1] == '\r') --take;
  take = std::min(take, kMaxLine);
  // In place: the buffer is read once, front to back.
  if (!buffer_clean_) ReplaceControlBytes(start, take);
  line = std::string_view(start, take);
  return true;
}

bool TextReader::ReadLine(std::string& line) {
  StopIfInterrupted();
  // The usual line: one search and one copy.
  if (std::string_view usual; TakeUsualLine(usual)) {
    line.assign(usual);
    return true;
  }
  line.clear();
  if (error_ != 0) {
    errno = error_;
    return false;
  }
  bool overlong = false;
  for (;;) {
    if (pos_ >= len_ && !Fill()) break;
    const char* start = buffer_.data() + pos_;
    const char* nl = static_cast<const char*>(std::memchr(start, '\n', len_ - pos_));
    std::size_t take = nl ? static_cast<std::size_t>(nl - start) : len_ - pos_;
    if (!overlong) {
      std::size_t room = kMaxLine + 1 - line.size();  // one extra byte for a CR before LF
      line.append(start, take < room ? take : room);
    }
    pos_ += take;
    if (nl) {
      ++pos_;
      break;
    }
    if (line.size() > kMaxLine) overlong = true;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.size() > kMaxLine) line.resize(kMaxLine);
  ReplaceControlBytes(line);
  if (error_ != 0) {
    errno = error_;
    return false;
  }
  return true;
}

bool TextReader::ReadLineView(std::string_view& line) {
  StopIfInterrupted();
  if (TakeUsualLine(line)) return true;
  const bool read = ReadLine(spilled_line_);
  line = spilled_line_;
  return read;
}

TextWriter::~TextWriter() {
  if (fd_ >= 0) {
    Flush();
    ::close(fd_);
  }
}

static int OpenWrite(const std::string& name, int flags) { return OpenWorkFile(name, O_WRONLY | O_CREAT | flags); }

bool TextWriter::Create(const std::string& name) {
  Close();
  fd_ = OpenWrite(name, O_TRUNC);
  name_ = name;
  buffer_.clear();
  return fd_ >= 0;
}

bool TextWriter::Append(const std::string& name) {
  Close();
  fd_ = OpenWrite(name, O_APPEND);
  name_ = name;
  buffer_.clear();
  return fd_ >= 0;
}

bool TextWriter::Write(std::string_view text) {
  if (fd_ < 0) {
    errno = EBADF;
    return false;
  }
  buffer_.append(text);
  if (buffer_.size() >= kBufferSize) return Flush();
  return true;
}

bool TextWriter::WriteLine(std::string_view text) {
  if (!Write(text)) return false;
  return Write("\r\n");
}

bool TextWriter::Flush() {
  std::size_t done = 0;
  while (done < buffer_.size()) {
    ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      int saved = errno;
      buffer_.erase(0, done);
      errno = saved;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  buffer_.clear();
  return true;
}

bool TextWriter::Close() {
  if (fd_ < 0) return true;
  bool ok = Flush();
  int saved = errno;
  buffer_.clear();
  if (::close(fd_) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  fd_ = -1;
  errno = saved;
  return ok;
}

}  // namespace veskor::platform
