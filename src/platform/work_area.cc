// The work area on POSIX calls. Landing is reversible until its last step: before
// a file of the current directory is replaced or erased, a second name for it is
// made in the work area (a hard link: no copy), and a journal lists every name with
// whether it was there before. The journal is a small text file whose last line is
// "end"; once every rename is done it is renamed DONE, and that rename is the moment
// the run lands. A run stopped before it is undone by the next one: each old file
// goes back under its name, each new one goes. A journal without its "end" line was
// never complete, and its run had changed nothing yet.
#include "platform/work_area.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/run_end.h"
#include "platform/files.h"

namespace veskor::platform {

namespace {

constexpr const char* kJournalName = "JOURNAL";
constexpr const char* kDoneName = "DONE";
constexpr const char* kOwnerName = "OWNER";
constexpr const char* kOldSuffix = ".OLD";  // the second name of a file that was there

// Where work files are opened: the active work area, else the current directory.
int area_fd = AT_FDCWD;
// The current directory of the run that holds the lock (where kept files are).
int home_fd = AT_FDCWD;

EntryKind KindOfMode(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::kRegular;
  if (S_ISLNK(mode)) return EntryKind::kLink;
  if (S_ISDIR(mode)) return EntryKind::kDirectory;
  if (S_ISFIFO(mode)) return EntryKind::kFifo;
  if (S_ISCHR(mode) || S_ISBLK(mode)) return EntryKind::kDevice;
  return EntryKind::kOther;
}

// The error number an open of a name that is not a regular file gives.
int NotRegularError(EntryKind kind) {
  switch (kind) {
    case EntryKind::kLink:
      return ELOOP;
    case EntryKind::kDirectory:
      return EISDIR;
    default:
      return ENXIO;
  }
}

[[noreturn]] void Refuse(const std::string& name, EntryKind kind) {
  EndRun(kExitEarlyEnd, {"ERROR: " + name + " is " + EntryKindText(kind) +
                         ", not a regular file: VESKOR does not write there ... aborting."});
}

std::string CurrentDirectoryName() {
  char path[PATH_MAX];
  return ::getcwd(path, sizeof path) ? std::string(path) : std::string(".");
}

// Opens `name` of `dir` for reading as a regular file, not through a link and not
// waiting on a FIFO: the descriptor, or -1 with errno.
int OpenRegularAt(int dir, const std::string& name, int flags, mode_t mode = 0) {
  int fd = ::openat(dir, name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int error = errno == 0 || S_ISREG(st.st_mode) ? errno : NotRegularError(KindOfMode(st.st_mode));
    ::close(fd);
    errno = error;
    return -1;
  }
  // A regular file reads and writes as without O_NONBLOCK; drop it all the same.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

bool SyncFileAt(int dir, const std::string& name) {
  int fd = OpenRegularAt(dir, name, O_RDONLY);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  const int error = errno;
  ::close(fd);
  errno = error;
  return ok;
}

// Copies the regular file `from` of `from_dir` to `to` of `to_dir` with its
// permissions; false with errno when that fails.
bool CopyRegular(int from_dir, const std::string& from, int to_dir, const std::string& to) {
  int in = OpenRegularAt(from_dir, from, O_RDONLY);
  if (in < 0) return false;
  struct stat st;
  int out = ::fstat(in, &st) == 0 ? OpenRegularAt(to_dir, to, O_WRONLY | O_CREAT | O_TRUNC, 0600) : -1;
  if (out < 0) {
    const int error = errno;
    ::close(in);
    errno = error;
    return false;
  }
  char buffer[64 * 1024];
  bool ok = true;
  int error = 0;
  for (;;) {
    ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n < 0) ok = false, error = errno;
      break;
    }
    if (!WriteAll(out, buffer, static_cast<std::size_t>(n))) {
      ok = false, error = errno;
      break;
    }
  }
  // A copy that lands keeps the permissions of the file it continues.
  if (ok && ::fchmod(out, st.st_mode & 07777) != 0) ok = false, error = errno;
  ::close(in);
  if (::close(out) != 0 && ok) ok = false, error = errno;
  errno = error;
  return ok;
}

// Erases every entry of the directory `dir` (the work area holds files only).
void EmptyDirectory(int dir) {
  int copy = ::dup(dir);
  if (copy < 0) return;
  DIR* listing = ::fdopendir(copy);
  if (listing == nullptr) {
    ::close(copy);
    return;
  }
  std::vector<std::string> names;
  while (dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(listing);
  for (const std::string& name : names) ::unlinkat(dir, name.c_str(), 0);
}

// One name the landing changes in the current directory: whether a file was there
// before (its second name then in the work area) and whether it is replaced or erased.
struct Change {
  std::string name;
  bool was_there = false;
  bool erase = false;
};

// The journal of a work area: true with its changes when it is complete.
bool ReadJournal(int area, std::vector<Change>& changes) {
  int fd = OpenRegularAt(area, kJournalName, O_RDONLY);
  if (fd < 0) return false;
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  if (n < 0 || !text.ends_with("end\n")) return false;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = text.substr(start, end - start);
    // "<had|new> <land|erase> NAME"
    if (line.size() < 10 || line == "end") continue;
    Change change;
    change.was_there = line.starts_with("had ");
    change.erase = line.compare(4, 6, "erase ") == 0;
    change.name = line.substr(change.erase ? 10 : 9);
    changes.push_back(change);
  }
  return true;
}

// Puts the current directory back as it was before the landing of `changes` began:
// every file that was there gets its old contents under its name again, every file
// that was not there goes. Files not yet changed are left alone. True when done.
bool Undo(int area, int home, const std::vector<Change>& changes) {
  bool ok = true;
  for (const Change& change : changes) {
    const std::string old_name = change.name + kOldSuffix;
    if (change.was_there) {
      if (KindOf(area, old_name) == EntryKind::kRegular &&
          ::renameat(area, old_name.c_str(), home, change.name.c_str()) != 0)
        ok = false;
    } else if (!change.erase) {
      if (::unlinkat(home, change.name.c_str(), 0) != 0 && errno != ENOENT) ok = false;
    }
  }
  return ::fsync(home) == 0 && ok;
}

// Lands `changes`: renames each file of the work area over its name in the current
// directory, erases the names to erase. False with errno at the first failure.
bool Apply(int area, int home, const std::vector<Change>& changes) {
  for (const Change& change : changes) {
    const char* name = change.name.c_str();
    if (change.erase) {
      if (::unlinkat(home, name, 0) != 0 && errno != ENOENT) return false;
    } else if (::renameat(area, name, home, name) != 0) {
      return false;
    }
  }
  return ::fsync(home) == 0;
}

// Blocks the signals that end a run in order, for as long as it lives.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&held, s);
    sigprocmask(SIG_BLOCK, &held, &saved_);
  }
  ~SignalsHeld() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t saved_;
};

}  // namespace

EntryKind KindOf(int directory_fd, const std::string& name) {
  struct stat st;
  if (::fstatat(directory_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return EntryKind::kNone;
  return KindOfMode(st.st_mode);
}

const char* EntryKindText(EntryKind kind) {
  switch (kind) {
    case EntryKind::kLink:
      return "a symbolic link";
    case EntryKind::kDirectory:
      return "a directory";
    case EntryKind::kFifo:
      return "a named pipe";
    case EntryKind::kDevice:
      return "a device";
    case EntryKind::kNone:
      return "missing";
    case EntryKind::kRegular:
      return "a regular file";
    default:
      return "not a regular file";
  }
}

int OpenWorkFile(const std::string& name, int flags, mode_t mode) {
  if (name.empty() || name.find('/') != std::string::npos) {
    errno = EINVAL;
    return -1;
  }
  return OpenRegularAt(area_fd, name, flags, mode);
}

int OpenScratchFile() {
  // An unnamed file where the system makes them; else one that is named, then unnamed
  // at once (the name is this process's, so no other run's file is met).
  auto open_in = [](int dir) {
    int fd = ::openat(dir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
    static std::atomic<unsigned> made{0};
    const std::string name = ".veskor-scratch-" + std::to_string(::getpid()) + "-" + std::to_string(made++);
    fd = ::openat(dir, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0 && ::unlinkat(dir, name.c_str(), 0) != 0) {
      const int error = errno;
      ::close(fd);
      errno = error;
      return -1;
    }
    return fd;
  };
  if (const char* tmpdir = std::getenv("TMPDIR"); tmpdir && *tmpdir) {
    const int dir = ::open(tmpdir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      const int fd = open_in(dir);
      ::close(dir);
      if (fd >= 0) return fd;
    }
  }
  return open_in(area_fd);
}

bool WorkFileExists(const std::string& name) { return KindOf(area_fd, name) == EntryKind::kRegular; }

bool EraseWorkFile(const std::string& name) { return ::unlinkat(area_fd, name.c_str(), 0) == 0 || errno == ENOENT; }

void RefuseUnlessRegular(const std::string& name) {
  const EntryKind kind = KindOf(home_fd, name);
  if (kind != EntryKind::kNone && kind != EntryKind::kRegular) Refuse(name, kind);
}

bool TakeKeptFile(const std::string& name) {
  RefuseUnlessRegular(name);
  if (area_fd == AT_FDCWD) return KindOf(AT_FDCWD, name) == EntryKind::kRegular;
  if (KindOf(area_fd, name) == EntryKind::kRegular) return true;  // taken before
  if (KindOf(home_fd, name) == EntryKind::kNone) return false;
  if (!CopyRegular(home_fd, name, area_fd, name)) IoFailure(errno, name);
  return true;
}

WorkArea::~WorkArea() {
  if (Active()) Abandon();
  if (dir_fd_ >= 0) {
    if (home_fd == dir_fd_) home_fd = AT_FDCWD;
    ::close(dir_fd_);
  }
}

void WorkArea::Lock(std::vector<std::string>& notes) {
  dir_fd_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd_ < 0) IoFailure(errno, CurrentDirectoryName());
  if (::flock(dir_fd_, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    if (error != EWOULDBLOCK) IoFailure(error, CurrentDirectoryName());
    std::string owner;
    int area = ::openat(dir_fd_, kName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (area >= 0) {
      int fd = OpenRegularAt(area, kOwnerName, O_RDONLY);
      char text[32] = {};
      if (fd >= 0 && ::read(fd, text, sizeof text - 1) > 0) owner = std::string(text, std::strcspn(text, "\n"));
      if (fd >= 0) ::close(fd);
      ::close(area);
    }
    EndRun(error, {"ERROR: another VESKOR run" + (owner.empty() ? std::string() : " (process " + owner + ")") +
                   " is using the directory " + CurrentDirectoryName() + " ... aborting."});
  }
  home_fd = dir_fd_;

  const EntryKind kind = KindOf(dir_fd_, kName);
  if (kind == EntryKind::kNone) return;
  if (kind != EntryKind::kDirectory) Refuse(kName, kind);
  int area = ::openat(dir_fd_, kName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (area < 0) IoFailure(errno, kName);
  std::vector<Change> changes;
  if (ReadJournal(area, changes)) {
    SignalsHeld held;
    if (!Undo(area, dir_fd_, changes)) {
      const int error = errno;
      ::close(area);
      IoFailure(error, kName);
    }
    notes.push_back("A run that was stopped while it saved its files has been undone: they are as they were.");
  } else if (KindOf(area, kDoneName) == EntryKind::kNone) {
    notes.push_back(
        "A run that was stopped before its end left its work here: it was removed, nothing of it was saved.");
  }
  EmptyDirectory(area);
  ::close(area);
  if (::unlinkat(dir_fd_, kName, AT_REMOVEDIR) != 0) IoFailure(errno, kName);
  ::fsync(dir_fd_);
}

void WorkArea::Begin() {
  if (::mkdirat(dir_fd_, kName, 0700) != 0) {
    const int error = errno;
    EndRun(error, {"ERROR: the directory " + CurrentDirectoryName() + " cannot be written (" + std::strerror(error) +
                   ") ... aborting."});
  }
  area_fd_ = ::openat(dir_fd_, kName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (area_fd_ < 0) IoFailure(errno, kName);
  area_fd = area_fd_;
  int fd = OpenWorkFile(kOwnerName, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) IoFailure(errno, kName);
  const std::string pid = std::to_string(::getpid()) + "\n";
  const bool ok = WriteAll(fd, pid.data(), pid.size());
  const int error = errno;
  ::close(fd);
  if (!ok) IoFailure(error, kName);
}

void WorkArea::Commit(const std::vector<std::string>& land, const std::vector<std::string>& erase) {
  SignalsHeld held;
  std::vector<Change> changes;
  for (const std::string& name : land) changes.push_back(Change{name, false, false});
  for (const std::string& name : erase) changes.push_back(Change{name, false, true});
  // Everything that lands is on the disk before the journal that lands it, and every
  // file it replaces or erases keeps a second name in the work area.
  std::string journal;
  for (Change& change : changes) {
    if (!change.erase && !SyncFileAt(area_fd_, change.name)) IoFailure(errno, change.name);
    const std::string old_name = change.name + kOldSuffix;
    change.was_there = KindOf(dir_fd_, change.name) == EntryKind::kRegular;
    // A file system without hard links gets a copy.
    if (change.was_there && ::linkat(dir_fd_, change.name.c_str(), area_fd_, old_name.c_str(), 0) != 0 &&
        !CopyRegular(dir_fd_, change.name, area_fd_, old_name))
      IoFailure(errno, change.name);
    journal +=
        std::string(change.was_there ? "had " : "new ") + (change.erase ? "erase " : "land ") + change.name + "\n";
  }
  journal += "end\n";
  int fd = OpenWorkFile(kJournalName, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) IoFailure(errno, kName);
  bool ok = WriteAll(fd, journal.data(), journal.size()) && ::fsync(fd) == 0;
  int error = errno;
  if (::close(fd) != 0 && ok) ok = false, error = errno;
  if (!ok || ::fsync(area_fd_) != 0) IoFailure(ok ? errno : error, kName);

  // The renames; a failure puts back what was done (the next run does, when this
  // one cannot), and the run ends with it.
  if (!Apply(area_fd_, dir_fd_, changes)) {
    error = errno;
    // What cannot be put back now, the next run puts back from the journal.
    if (Undo(area_fd_, dir_fd_, changes))
      Abandon();
    else
      Leave();
    IoFailure(error, CurrentDirectoryName());
  }
  // The moment the run lands.
  if (::renameat(area_fd_, kJournalName, area_fd_, kDoneName) != 0 || ::fsync(area_fd_) != 0) {
    error = errno;
    if (Undo(area_fd_, dir_fd_, changes))
      Abandon();
    else
      Leave();
    IoFailure(error, kName);
  }
  Abandon();
  ::fsync(dir_fd_);
}

void WorkArea::Leave() {
  ::close(area_fd_);
  area_fd_ = -1;
  area_fd = AT_FDCWD;
}

void WorkArea::Abandon() {
  if (area_fd_ < 0) return;
  EmptyDirectory(area_fd_);
  ::close(area_fd_);
  area_fd_ = -1;
  area_fd = AT_FDCWD;
  ::unlinkat(dir_fd_, kName, AT_REMOVEDIR);
}

}  // namespace veskor::platform
