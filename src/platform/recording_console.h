// A Console for tests: it records what plain mode would print, as the program's
// own code page 437 bytes (line ends "\n", the bell "\a", nothing for screen
// operations), counts key waits and keeps the current attribute. Given a
// ScreenModel it also draws on it, so a test can look at the screen as well.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"
#include "platform/screen_model.h"

namespace veskor::platform {

class RecordingConsole : public Console {
 public:
  // The model, when given, must outlive the console.
  explicit RecordingConsole(ScreenModel* model = nullptr) : model_(model) {}

  void Write(std::string_view text) override {
    output_.append(text);
    if (model_) model_->Write(text);
  }
  void NewLine() override {
    output_ += '\n';
    if (model_) model_->NewLine();
  }
  void ClearScreen() override {
    ++clears_;
    if (model_) model_->ClearScreen();
  }
  void SetWindow(int left, int top, int right, int bottom) override {
    if (model_) model_->SetWindow(left, top, right, bottom);
  }
  void GotoXY(int column, int row) override {
    if (model_) model_->GotoXY(column, row);
  }
  void InsertLine() override {
    if (model_) model_->InsertLine();
  }
  int TextAttr() const override { return attr_; }
  void SetTextAttr(int attr) override {
    attr_ = attr;
    if (model_) model_->SetTextAttr(attr);
  }
  void Bell() override { output_ += '\a'; }
  void WaitKey() override { ++key_waits_; }
  void SaveScreen() override {
    saved_attrs_.push_back(attr_);
    if (model_) model_->SaveScreen();
  }
  void RestoreScreen() override {
    if (saved_attrs_.empty()) return;
    attr_ = saved_attrs_.back();
    saved_attrs_.pop_back();
    if (model_) model_->RestoreScreen();
  }

  // Everything plain mode would have printed so far, in code page 437.
  const std::string& Output() const { return output_; }
  void ClearOutput() { output_.clear(); }
  int KeyWaits() const { return key_waits_; }
  int ScreenClears() const { return clears_; }

 private:
  ScreenModel* model_;
  std::string output_;
  int attr_ = 0x07;
  int key_waits_ = 0;
  int clears_ = 0;
  std::vector<int> saved_attrs_;
};

}  // namespace veskor::platform
