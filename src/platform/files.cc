// File-system services on POSIX calls; errors are returned through errno.
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "base/run_end.h"

namespace veskor::platform {

bool FileExists(const std::string& name) {
  // A name with a zero byte inside is refused because c_str() would end there and another file
  // would be tested.
  if (name.empty() || name.find('\0') != std::string::npos) return false;
  int saved = errno;
  // A named pipe is not opened here: that would wait for its writer, or take the
  // writer's reader away from it before the reader proper opens the pipe.
  struct stat named;
  if (::stat(name.c_str(), &named) == 0 && S_ISFIFO(named.st_mode)) {
    bool readable = ::access(name.c_str(), R_OK) == 0;
    errno = saved;
    return readable;
  }
  // Really opening the file also answers whether this process may read it, which stat alone does
  // not.
  int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  bool exists = false;
  if (fd >= 0) {
    struct stat st;
    // Opening a directory for reading succeeds, so directories have to be ruled out here.
    exists = ::fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode);
    if (::close(fd) != 0) exists = false;
  }
  errno = saved;
  return exists;
}

bool EraseFile(const std::string& name) { return ::unlink(name.c_str()) == 0; }

namespace {

// True when the two names differ only in the case of the letters A to Z.
bool SameButForCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Folds without the locale, so bytes outside a to z, accented letters among them, have to
    // match exactly.
    auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

// `name` when something is there under it, else the entry of its directory that has
// the same name but for the case of its letters (the first in byte order), else empty.
std::string FindAnyCase(const std::string& name) {
  struct stat st;
  // The exact name wins without a look at the directory. stat accepts a directory too, so callers
  // must check the kind themselves.
  if (::stat(name.c_str(), &st) == 0) return name;
  const std::size_t slash = name.rfind('/');
  // Only the last part is matched in any case; the directory must be spelled exactly. "A" is
  // looked up in ".", "in/A" in "in", and "/A" in "/", where the slash itself is kept.
  const std::string dir = slash == std::string::npos ? "." : name.substr(0, slash == 0 ? 1 : slash);
  const std::string_view wanted = std::string_view(name).substr(slash == std::string::npos ? 0 : slash + 1);
  if (wanted.empty()) return {};
  DIR* entries = ::opendir(dir.c_str());
  if (entries == nullptr) return {};
  std::string best;
  while (const dirent* entry = ::readdir(entries)) {
    const std::string_view entry_name = entry->d_name;
    // readdir gives entries in no fixed order, so the smallest name is kept to make the choice
    // repeatable. It is copied into `best`, as the next readdir may overwrite the entry.
    if (SameButForCase(entry_name, wanted) && (best.empty() || entry_name < best)) best = entry_name;
  }
  ::closedir(entries);
  if (best.empty()) return {};
  return slash == std::string::npos ? best : name.substr(0, slash + 1) + best;
}

}  // namespace

std::string FindInputFile(const std::string& name) {
  if (name.empty() || name.find('\0') != std::string::npos) return {};
  const int saved = errno;
  std::string found = FindAnyCase(name);
  // A plain file in any case goes before a compressed one: with north.c00 and NORTH.C00.gz
  // present, NORTH.C00 finds north.c00.
  if (found.empty()) found = FindAnyCase(name + ".gz");
  errno = saved;
  return found;
}

std::string RequireInputFile(const std::string& wanted, const std::string& shown) {
  struct stat st;
  std::string reason;
  const std::string name = FindInputFile(wanted);
  if (name.empty()) AbortNotFound(shown);
  // A name found in the directory can still fail here, for instance a symbolic link whose target
  // is gone; that counts as not found.
  if (::stat(name.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) AbortNotFound(shown);
    reason = std::strerror(errno);
  } else if (S_ISDIR(st.st_mode)) {
    reason = std::strerror(EISDIR);
  } else if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) || S_ISSOCK(st.st_mode)) {
    reason = "Is a device, not a file";
  } else if (S_ISFIFO(st.st_mode)) {
    // A pipe is not opened here: that would wait for its writer.
    if (::access(name.c_str(), R_OK) != 0) reason = std::strerror(errno);
  } else {
    // A trial open, closed at once, to get the system's reason for a refusal. An empty `reason`
    // afterwards means the file can be read.
    int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) reason = std::strerror(errno);
    if (fd >= 0) ::close(fd);
  }
  if (!reason.empty())
    EndRun(kExitEarlyEnd, {"ERROR: file " + shown + " cannot be read (" + reason + ") ... aborting."});
  return name;
}

std::string ProgramPath() {
  char buffer[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  // readlink adds no terminating zero, so the length comes from its count.
  if (n > 0) return std::string(buffer, static_cast<std::size_t>(n));
  return "veskor";
}

// pread leaves the descriptor's own position alone. After a short transfer the loop goes on behind
// it: 4 of 10 bytes at offset 100 leave 6 to read at 104.
bool ReadFullyAt(int fd, uint64_t offset, void* data, std::size_t size) {
  auto* out = static_cast<char*>(data);
  while (size > 0) {
    ssize_t n = ::pread(fd, out, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A count of 0 sets no errno, so one is supplied; otherwise the caller would report a stale
      // error.
      if (n == 0) errno = EIO;
      return false;
    }
    out += n;
    offset += static_cast<uint64_t>(n);
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool WriteFullyAt(int fd, uint64_t offset, const void* data, std::size_t size) {
  auto* in = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::pwrite(fd, in, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    in += n;
    offset += static_cast<uint64_t>(n);
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Uses write and moves the position, so it also serves pipes and terminals, where pwrite fails.
// After a failure part of the data may already be out.
bool WriteAll(int fd, const void* data, std::size_t size) {
  auto* in = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd, in, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    in += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

ByteFile::~ByteFile() { Close(); }

// The source gives up its descriptor; otherwise both destructors would close the same number,
// which may belong to another file by then.
ByteFile::ByteFile(ByteFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

ByteFile& ByteFile::operator=(ByteFile&& other) noexcept {
  // Without this test, moving a file onto itself would close it and lose the descriptor.
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

// The mode matters only with O_CREAT, and the umask reduces it.
static int OpenFd(const std::string& name, int flags) { return ::open(name.c_str(), flags | O_CLOEXEC, 0666); }

bool ByteFile::OpenRead(const std::string& name) {
  // The old file goes first, so a failed open leaves the object closed. The result of this Close
  // is dropped; a caller who needs it must call Close beforehand.
  Close();
  fd_ = OpenFd(name, O_RDONLY);
  return fd_ >= 0;
}

bool ByteFile::OpenReadWrite(const std::string& name) {
  Close();
  fd_ = OpenFd(name, O_RDWR);
  return fd_ >= 0;
}

bool ByteFile::Create(const std::string& name) {
  Close();
  fd_ = OpenFd(name, O_RDWR | O_CREAT | O_TRUNC);
  return fd_ >= 0;
}

// Unlike ReadFullyAt, the end of the file is no error: 10 bytes at offset 95 of a 100-byte file
// return 5. An error returns -1 even if some bytes were already read.
long ByteFile::ReadAt(uint64_t offset, void* data, std::size_t size) {
  std::size_t done = 0;
  char* out = static_cast<char*>(data);
  while (done < size) {
    ssize_t n = ::pread(fd_, out + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<long>(done);
}

bool ByteFile::WriteAt(uint64_t offset, const void* data, std::size_t size) {
  return WriteFullyAt(fd_, offset, data, size);
}

int64_t ByteFile::Size() {
  struct stat st;
  if (::fstat(fd_, &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

bool ByteFile::Sync() { return ::fsync(fd_) == 0; }

bool ByteFile::Close() {
  if (fd_ < 0) return true;
  int fd = fd_;
  // Cleared before the close, so that a failed close is not tried again on a number that may
  // already be in use elsewhere.
  fd_ = -1;
  return ::close(fd) == 0;
}

}  // namespace veskor::platform
