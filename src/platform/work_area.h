// Where a run writes its work tables and report files. A run is all or nothing: it
// writes every file in a private work area, a directory of its own inside the
// current directory, and only a run that did all its phases lands its files there,
// each renamed over the old one at the end (after a sync, and with a journal that
// lets the next run put the old files back if this one is stopped while they land).
// Kept files that a run continues are copied into the work area first; the files
// in the current directory are never written, so whatever stops a run (a kill, a
// signal, a full disk, a failure) leaves them as they were.
// One run at a time uses a directory: it holds a lock on the directory itself.
//
// The files a run writes are only ever regular files: a name that stands for a
// symbolic link, a directory, a FIFO or a device is refused, and files are opened
// without following links and without waiting on a FIFO.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace veskor::platform {

// What a name stands for, looked at without following a link.
enum class EntryKind { kNone, kRegular, kLink, kDirectory, kFifo, kDevice, kOther };
EntryKind KindOf(int directory_fd, const std::string& name);
// "a symbolic link", "a directory", "a named pipe", "a device", "not a regular file".
const char* EntryKindText(EntryKind kind);

// Opens a work or report file in the active work area (the current directory when
// none is active): a regular file only, never through a link; -1 with errno
// otherwise (ELOOP for a link, EISDIR, ENXIO for a FIFO or device, ...).
int OpenWorkFile(const std::string& name, int flags, mode_t mode = 0666);
// Opens a new scratch file of no name, read/write, that goes when it is closed (or
// the process ends): in the directory TMPDIR names when it is set and one can be made
// there, else in the active work area (or the current directory). -1 with errno when
// none can be made.
int OpenScratchFile();
// True when the active work area (or the current directory) holds `name` as a
// regular file.
bool WorkFileExists(const std::string& name);
// Erases `name` in the active work area (or the current directory): true when it is
// gone; false with errno when the erase failed.
bool EraseWorkFile(const std::string& name);

// Makes a file of the current directory that a run continues (a kept table, a report
// file under APPEND) part of the active work area, as a copy: true when there is
// one. Without an active work area: whether the current directory holds it. A name
// that stands for anything but a regular file ends the run with its refusal.
bool TakeKeptFile(const std::string& name);

// Ends the run with its refusal when `name` stands for anything but a regular file
// in the current directory (nothing there is fine).
void RefuseUnlessRegular(const std::string& name);

class WorkArea {
 public:
  static constexpr const char* kName = ".veskor-run";

  WorkArea() = default;
  // Abandons a work area still active: its files are removed.
  ~WorkArea();
  WorkArea(const WorkArea&) = delete;
  WorkArea& operator=(const WorkArea&) = delete;

  // Takes the current directory's lock; a directory in use by another run ends this
  // one with a line naming that run's process where it can be known. Then a work
  // area left by a run that was stopped is undone (the files it had begun to land
  // are put back as they were) and removed; `notes` gets a line saying so.
  void Lock(std::vector<std::string>& notes);
  // Makes the work area, empty, and the place where work files are opened.
  void Begin();
  bool Active() const { return area_fd_ >= 0; }

  // Lands the run: each name of `land` is renamed from the work area over the file of
  // that name in the current directory, each name of `erase` is erased there, and
  // the work area goes. Signals wait until it is done. A failure puts the directory
  // back as it was and ends the run.
  void Commit(const std::vector<std::string>& land, const std::vector<std::string>& erase);
  // Removes the work area and its files; the current directory stays as it was.
  void Abandon();

 private:
  // Closes the work area and leaves it as it is, for the next run to undo.
  void Leave();

  int dir_fd_ = -1;   // the current directory, locked
  int area_fd_ = -1;  // the work area while active
};

}  // namespace veskor::platform
