// File-system services: existence, erasing, the program's own path, and RAII byte
// and text files. Failures are returned (bool plus errno), never reported here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace veskor::platform {

// True when `name` is not empty, is not a directory, and can be opened for
// reading and closed again.
bool FileExists(const std::string& name);

// The name an input file of the series is found under, whatever the case of the
// letters of its name (a copy from a DOS machine often comes in small letters):
// `name` itself when it is there; else the entry of its directory whose name differs
// from the last part of `name` only in the case of the letters A to Z (of several,
// the one first in byte order, so capitals come before small letters: NORTH.c00
// before North.C00 before north.c00). Where neither is there, the same for `name`
// followed by ".gz" (a compressed file, in any case too). Empty when none is there.
std::string FindInputFile(const std::string& name);

// Makes sure an input file of the series can be read: a regular file, or a named
// pipe that a user feeds the series through; returns the name it is found under
// (FindInputFile). A name that holds nothing ends the run with the not-found abort
// for `shown` (the name as the messages give it); one that cannot be read (no
// permission, a directory, a device) ends it with "ERROR: file " + shown + " cannot
// be read (" + the reason + ") ... aborting.".
std::string RequireInputFile(const std::string& name, const std::string& shown);

// Erases the file; false with errno set when that fails.
bool EraseFile(const std::string& name);

// The program's own path as the system gives it (/proc/self/exe), or argv[0].
std::string ProgramPath();

// All `size` bytes at `offset` of an open descriptor, retrying short transfers and
// interrupted calls. False with errno on failure; reading also fails (errno EIO)
// when the file ends first.
bool ReadFullyAt(int fd, uint64_t offset, void* data, std::size_t size);
bool WriteFullyAt(int fd, uint64_t offset, const void* data, std::size_t size);
// All `size` bytes at the descriptor's position, retrying short writes and
// interrupted calls; false with errno on failure.
bool WriteAll(int fd, const void* data, std::size_t size);

// A byte file on a file descriptor, closed by its destructor.
class ByteFile {
 public:
  ByteFile() = default;
  ~ByteFile();
  ByteFile(const ByteFile&) = delete;
  ByteFile& operator=(const ByteFile&) = delete;
  ByteFile(ByteFile&& other) noexcept;
  ByteFile& operator=(ByteFile&& other) noexcept;

  bool OpenRead(const std::string& name);
  bool OpenReadWrite(const std::string& name);
  bool Create(const std::string& name);  // empties an existing file
  bool IsOpen() const { return fd_ >= 0; }
  // Reads up to `size` bytes at `offset`; returns the count, or -1 with errno.
  long ReadAt(uint64_t offset, void* data, std::size_t size);
  // Writes all bytes at `offset`; false with errno on failure or a short write.
  bool WriteAt(uint64_t offset, const void* data, std::size_t size);
  // Size in bytes, or -1 with errno.
  int64_t Size();
  bool Sync();
  // Closes; false with errno when the close fails.
  bool Close();
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

}  // namespace veskor::platform
