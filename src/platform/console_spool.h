// A console that keeps what is done to it, for work that runs ahead of its turn on
// another thread: every call (texts, screen operations, colours, bells, key waits,
// the problems met) is kept in order, and Replay later does the same calls on the
// real console, where they would have gone had the work run in its turn. What is kept
// goes to a scratch file once it passes a few hundred kilobytes, so memory stays small
// however much is written; a line written again as it was is kept in one byte.
//
// The text attribute is followed from the one the real console will have when the
// calls are replayed (given when the spool is made), so that TextAttr answers as the
// real console would then. A failure the work could only note (see NoteFailure) is
// kept in its place among the calls and noted on the replaying thread.
//
// For a real console that writes plain bytes (Console::WritesPlainBytes), the texts,
// line ends, screen operations and bells are kept as the bytes plain mode makes of
// them, so that the work of making them is done ahead too and the replay only writes
// them; what they depend on, whether a line is open, is followed from the first call
// that tells (a screen operation before any text or line end is kept as a call).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"

namespace veskor::platform {

class ConsoleSpool : public Console {
 public:
  // `plain`: the real console writes plain bytes (Console::WritesPlainBytes).
  explicit ConsoleSpool(int attr, bool plain = false);
  ~ConsoleSpool() override;
  ConsoleSpool(const ConsoleSpool&) = delete;
  ConsoleSpool& operator=(const ConsoleSpool&) = delete;

  void Write(std::string_view text) override;
  void NewLine() override;
  void ClearScreen() override {
    if (!PlainScreenOp()) Op(kClearScreen);
  }
  void SetWindow(int left, int top, int right, int bottom) override;
  void GotoXY(int column, int row) override;
  void InsertLine() override {
    if (!PlainScreenOp()) Op(kInsertLine);
  }
  int TextAttr() const override { return attr_; }
  void SetTextAttr(int attr) override;
  void Bell() override;
  void WaitKey() override {
    KeepPlain();
    Op(kWaitKey);
  }
  void Flush() override {
    KeepPlain();
    Op(kFlush);
  }
  void SaveScreen() override;
  void RestoreScreen() override;
  Console& Problem(std::string_view kind) override;

  // A failure to note (platform::NoteFailure) when the calls before it are replayed.
  void NoteFailure(int exit_code, const std::string& line);

  // The first system error number met while keeping the calls (the scratch file could
  // not be made or written), or 0; nothing is kept after it.
  int error() const { return error_; }
  // Does every call kept, in order, on `console`; a problem's calls go to the console
  // that console.Problem gives. False, with errno, when the kept calls cannot be read
  // back (or could not be kept: error()).
  bool Replay(Console& console);

 private:
  enum Code : uint8_t {
    kWrite = 1,
    kWriteAgain,  // the text of the last kWrite once more
    kNewLine,
    kClearScreen,
    kSetWindow,
    kGotoXY,
    kInsertLine,
    kSetTextAttr,
    kBell,
    kWaitKey,
    kFlush,
    kSaveScreen,
    kRestoreScreen,
    kProblem,
    kNoteFailure,
    kPlainOpen,    // plain bytes, a line open after them
    kPlainClosed,  // plain bytes, no line open after them
    kToProblem = 0x80,  // set on a call made to the console a kProblem gave
  };

  // The console Problem returns: its calls are kept with kToProblem. (With plain
  // bytes Problem returns the spool: the real console shows its problems itself.)
  class ProblemSide : public Console {
   public:
    explicit ProblemSide(ConsoleSpool& spool) : spool_(spool) {}
    void Write(std::string_view text) override { spool_.WriteTo(text, kToProblem); }
    void NewLine() override { spool_.Op(kNewLine | kToProblem); }
    void ClearScreen() override { spool_.Op(kClearScreen | kToProblem); }
    void SetWindow(int left, int top, int right, int bottom) override {
      spool_.Numbers(kSetWindow | kToProblem, {left, top, right, bottom});
    }
    void GotoXY(int column, int row) override { spool_.Numbers(kGotoXY | kToProblem, {column, row}); }
    void InsertLine() override { spool_.Op(kInsertLine | kToProblem); }
    int TextAttr() const override { return spool_.attr_; }
    void SetTextAttr(int attr) override { spool_.Numbers(kSetTextAttr | kToProblem, {attr}); }
    void Bell() override { spool_.Op(kBell | kToProblem); }
    void WaitKey() override { spool_.Op(kWaitKey | kToProblem); }
    void Flush() override { spool_.Op(kFlush | kToProblem); }

   private:
    ConsoleSpool& spool_;
  };

  // Plain bytes: a screen operation's are made when whether a line is open is known
  // (true), else the call is to be kept (false, and it is known from then on).
  bool PlainScreenOp();
  // Keeps the plain bytes made so far, before a call kept as a call.
  void KeepPlain();
  void Op(int code) { Put(static_cast<uint8_t>(code)); }
  void Put(uint8_t byte) {
    if (used_ == kBufferSize) Spill();
    buffer_[used_++] = static_cast<char>(byte);
  }
  void PutBytes(const char* bytes, std::size_t size);
  void PutNumber(uint64_t number);
  void PutText(std::string_view text);
  void WriteTo(std::string_view text, int side);
  void Numbers(int code, std::initializer_list<int> numbers);
  void Spill();

  static constexpr std::size_t kBufferSize = 256 * 1024;
  std::vector<char> buffer_;
  std::size_t used_ = 0;
  int fd_ = -1;  // the scratch file, once the buffer first filled
  int error_ = 0;
  int attr_;
  std::vector<int> saved_attrs_;
  std::string last_write_[2];  // by side: the run's console and a problem's
  ProblemSide problem_side_;
  bool plain_;
  enum class PlainLine : uint8_t { kUnknown, kOpen, kClosed } plain_line_ = PlainLine::kUnknown;
  std::string plain_bytes_;  // made and not yet kept (only once plain_line_ is known)
};

}  // namespace veskor::platform
