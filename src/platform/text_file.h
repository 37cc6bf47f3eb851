// Text files. Input may come from a DOS machine: a line ends at LF or CR LF and a
// Ctrl-Z byte (1Ah) ends the text; a line longer than 255 characters is cut to its
// first 255 and the rest of that physical line is skipped. Any other control byte of
// a line read (00h to 1Fh, 7Fh: a bare CR, a tab, an escape) becomes the visible
// stand-in "?", so that no such byte of an input file reaches a table or a report.
// A file whose name ends in ".gz" is read through zlib with the same results as
// the file it was compressed from; a compressed file found damaged ends the run.
// Output lines end with CR LF and carry the program's bytes unchanged. Both stream
// through one buffer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/console.h"

struct gzFile_s;  // zlib's

namespace veskor::platform {

class TextReader {
 public:
  TextReader() = default;
  ~TextReader();
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;

  // Opens for reading; false with errno on failure. A name that ends in ".gz" (in
  // any case) is read as gzip data.
  bool Open(const std::string& name);
  // Opens a file the run writes (of its work area, see OpenWorkFile) for reading.
  bool OpenWorkFile(const std::string& name);
  bool IsOpen() const { return fd_ >= 0; }
  // Reads the next line without its line end. At the end of the text the line is
  // empty (as a DOS ReadLn gives it). False with errno when the read fails.
  bool ReadLine(std::string& line);
  // ReadLine without a copy of the line: `line` views it where it lies, in the
  // reader's buffer (or in a copy of the reader's own when it crossed the buffer's
  // end), and stays good until the next read or end test of this reader.
  bool ReadLineView(std::string_view& line);
  // True when no character is left before the end of the file or a Ctrl-Z.
  // A failed read ahead gives false, so that the next ReadLine reports it. On a pipe
  // this waits for the writer's next bytes or for it to close the pipe.
  bool AtEnd();
  // AtEnd as far as is known without waiting: on a file the same as AtEnd; on a pipe
  // that holds nothing more yet and whose writer is still there, false.
  bool EndedSoFar();
  // True when the next line is not at hand: nothing read is left, and a read would
  // wait for a pipe's writer. Never on a file.
  bool WouldWaitForMore() const { return pos_ >= len_ && !ended_ && WouldWait(); }
  // Before a read waits for a pipe's writer, `console` shows everything written to it
  // so far (the line just read is on the screen while the next is awaited).
  void FlushBeforeWaiting(Console& console) { flush_before_wait_ = &console; }
  void NoFlushBeforeWaiting() { flush_before_wait_ = nullptr; }
  int error() const { return error_; }
  void Close();
  const std::string& name() const { return name_; }

 private:
  bool Adopt(int fd, const std::string& name);  // reads from the open `fd` (-1: false)
  // The usual line, whole in the buffer and not overlong, taken off it: its CR before
  // the LF dropped, cut and cleaned where it lies; false, nothing taken, for another.
  bool TakeUsualLine(std::string_view& line);
  bool Fill();                                  // false at end of file or on error (error_ set)
  bool WouldWait() const;                       // a read now would wait for a pipe's writer
  void WaitReadable();                          // until a read would not wait (a signal ends the run)
  long ReadCompressed();                        // Fill's read of a .gz: bytes, 0 at its end, -1 with errno
  int fd_ = -1;
  gzFile_s* gz_ = nullptr;  // the gzip stream on fd_ of a .gz
  bool may_wait_ = false;   // not a regular file: a read may wait for a writer
  Console* flush_before_wait_ = nullptr;
  int error_ = 0;
  bool ended_ = false;  // end of file or Ctrl-Z reached
  std::string name_;
  std::string buffer_;
  std::string spilled_line_;  // ReadLineView's line when it crossed the buffer's end
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
  bool buffer_clean_ = false;  // the buffer holds no control byte but CR and LF
};

// Writes a work or report file: a regular file of the run's work area (see
// OpenWorkFile), never through a link.
class TextWriter {
 public:
  TextWriter() = default;
  ~TextWriter();
  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;

  bool Create(const std::string& name);  // empties an existing file
  bool Append(const std::string& name);  // keeps the contents, writes after them
  bool IsOpen() const { return fd_ >= 0; }
  // Buffered writes; false with errno when the data could not be written.
  bool Write(std::string_view text);
  bool WriteLine(std::string_view text);  // text then CR LF
  bool Flush();
  bool Close();  // flushes; false with errno on failure
  const std::string& name() const { return name_; }

 private:
  int fd_ = -1;
  std::string name_;
  std::string buffer_;
};

}  // namespace veskor::platform
