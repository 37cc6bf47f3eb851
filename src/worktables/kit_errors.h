// The failures the kit reports: its own errors, by the numbers the kit error window
// shows for them, or the system's error number of a failed file operation. The two
// kinds share no type, so a system error whose number equals one of the kit's
// (ENOENT is 2, ENETDOWN is 100) is never explained as the kit's own.
#pragma once

#include <string>

namespace veskor::kit {

// The kit's own errors; the value is the error's number.
enum class KitCode {
  IndexFileNotFound = 2,         // IndexUse names an index file that is not there
  RecordOrPageOutOfRange = 100,  // a record number outside the table, or a damaged or unreadable index
  NotATable = 157,               // the file is no dBASE III table, or its header is damaged
  KeyDoesNotConvert = 501,       // a numeric or date key field's text is no number or date
  KeyFieldNotFound = 601,        // an index's key names no field of the table
  FieldNotFound = 602,           // FieldGet, FieldView or DateGet of no such field
  PutFieldNotFound = 604,        // FieldPut of no such field: nothing is stored
  DatePutFieldNotFound = 625,    // DatePut of no such field: nothing is stored
};

// One failure: a kit error (from a KitCode) or a system error (System).
class KitFailure {
 public:
  // Implicit: a kit error is passed as its KitCode.
  constexpr KitFailure(KitCode code) : number_(static_cast<int>(code)), system_(false) {}
  static constexpr KitFailure System(int error_number) { return KitFailure(error_number, true); }

  constexpr int number() const { return number_; }  // as the kit error window shows it
  constexpr bool is_system() const { return system_; }
  // The kit's own error; meaningful only when !is_system().
  constexpr KitCode code() const { return static_cast<KitCode>(number_); }
  constexpr bool operator==(const KitFailure&) const = default;

 private:
  constexpr KitFailure(int number, bool system) : number_(number), system_(system) {}
  int number_;
  bool system_;
};

// Receives the kit's failures, each with a detail line (the field name, the record
// number and file, or the file name).
class KitErrors {
 public:
  virtual ~KitErrors() = default;
  virtual void KitError(KitFailure failure, const std::string& detail) = 0;
};

}  // namespace veskor::kit
