// The console of a quiet run (QUIET), for runs that nobody watches: cron mails what
// a run writes, and a plain run writes more than a line per input line. Everything
// written before Hush reaches the console it stands for (the banner and the start
// messages); from Hush to Speak nothing does: no text, no screen operation, no bell.
// It never waits for a key. A problem (Console::Problem) is counted by its kind and
// not shown; Speak shows one line for each kind met, with its count, and lets the
// closing lines through.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"

namespace veskor::platform {

class QuietConsole : public Console {
 public:
  explicit QuietConsole(Console& console) : console_(console) {}

  // From now on nothing reaches the console.
  void Hush() { hushed_ = true; }
  // Shows the problems counted since the last Speak, one line per kind in the order
  // the kinds were first met ("  <kind>: <count>" under a heading; nothing when there
  // were none), and lets what is written from now on through again.
  void Speak();

  struct Count {
    std::string kind;
    int64_t count = 0;
  };
  const std::vector<Count>& Counts() const { return counts_; }

  void Write(std::string_view text) override {
    if (!hushed_) console_.Write(text);
  }
  void NewLine() override {
    if (!hushed_) console_.NewLine();
  }
  void ClearScreen() override {
    if (!hushed_) console_.ClearScreen();
  }
  void SetWindow(int left, int top, int right, int bottom) override {
    if (!hushed_) console_.SetWindow(left, top, right, bottom);
  }
  void GotoXY(int column, int row) override {
    if (!hushed_) console_.GotoXY(column, row);
  }
  void InsertLine() override {
    if (!hushed_) console_.InsertLine();
  }
  int TextAttr() const override { return console_.TextAttr(); }
  void SetTextAttr(int attr) override {
    if (!hushed_) console_.SetTextAttr(attr);
  }
  void Bell() override {
    if (!hushed_) console_.Bell();
  }
  // Nobody is there to press a key: what was written is made visible instead.
  void WaitKey() override { console_.Flush(); }
  void Flush() override { console_.Flush(); }
  void SaveScreen() override {
    if (!hushed_) console_.SaveScreen();
  }
  void RestoreScreen() override {
    if (!hushed_) console_.RestoreScreen();
  }
  // Counts the problem; its lines go nowhere.
  Console& Problem(std::string_view kind) override;

 private:
  // Takes whatever is written and shows none of it.
  class Silent : public Console {
   public:
    void Write(std::string_view) override {}
    void NewLine() override {}
    void ClearScreen() override {}
    void SetWindow(int, int, int, int) override {}
    void GotoXY(int, int) override {}
    void InsertLine() override {}
    int TextAttr() const override { return attr_; }
    void SetTextAttr(int attr) override { attr_ = attr; }
    void Bell() override {}
    void WaitKey() override {}
    Console& Problem(std::string_view) override { return *this; }

   private:
    int attr_ = 0x07;
  };

  Console& console_;
  bool hushed_ = false;
  std::vector<Count> counts_;
  std::size_t last_ = 0;  // the kind counted last: problems of a kind come in runs
  Silent silent_;
};

}  // namespace veskor::platform
