// Text files through one buffer each: DOS input rules on reading, CR LF on writing.
#include "platform/text_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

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

bool TextReader::Open(const std::string& name) { return Adopt(::open(name.c_str(), O_RDONLY | O_CLOEXEC), name); }

bool TextReader::OpenWorkFile(const std::string& name) { return Adopt(platform::OpenWorkFile(name, O_RDONLY), name); }

bool TextReader::Adopt(int fd, const std::string& name) {
  Close();
  fd_ = fd;
  if (fd_ < 0) {
    // An open of a named pipe waits for its writer; a signal that ends the run ends it.
    if (errno == EINTR) StopIfInterrupted();
    return false;
  }
  name_ = name;
  buffer_.resize(kBufferSize);
  pos_ = len_ = 0;
  ended_ = false;
  error_ = 0;
  return true;
}

void TextReader::Close() {
  if (fd_ >= 0) ::close(fd_);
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

bool TextReader::Fill() {
  if (ended_ || fd_ < 0) return false;
  for (;;) {
    ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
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

bool TextReader::ReadLine(std::string& line) {
  StopIfInterrupted();
  // The usual line lies whole in the buffer and is not overlong: one search and one
  // copy, with the CR before its LF dropped and the text cut as below.
  if (error_ == 0 && pos_ < len_) {
    const char* start = buffer_.data() + pos_;
    const std::size_t window = std::min(len_ - pos_, kMaxLine + 2);
    if (const char* nl = static_cast<const char*>(std::memchr(start, '\n', window))) {
      std::size_t take = static_cast<std::size_t>(nl - start);
      pos_ += take + 1;
      if (take > 0 && start[take - 1] == '\r') --take;
      line.assign(start, std::min(take, kMaxLine));
      if (!buffer_clean_) ReplaceControlBytes(line);
      return true;
    }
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
