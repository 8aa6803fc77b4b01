// The default printer: every byte of LPT1..LPT3 appended to one file,
// opened on the first byte (so a run that prints nothing leaves no file).
//
// A printer file collects the jobs of one run after another, as a print
// queue hands them to the printer. Each run's job starts on a new page: a
// run that finds the file holding an earlier job puts a form feed (0C)
// before its first byte, unless that job ended with one, so prnpreview and
// a page printer show each run's print on its own page.
#pragma once

#include <cstdio>
#include <string>

#include "platform/printer_sink.h"

namespace pc {

class FilePrinter : public PrinterSink {
 public:
  explicit FilePrinter(std::string path) : path_(std::move(path)) {}
  ~FilePrinter() override;
  FilePrinter(const FilePrinter&) = delete;
  FilePrinter& operator=(const FilePrinter&) = delete;

  // INT 17h status: 0x90 printed, 0x08 (I/O error) when the file cannot be
  // opened or written (reported once on standard error).
  uint8_t print(int number, uint8_t byte) override;
  uint8_t status(int number) override;
  void close() override;
  std::string failure() const override { return failure_; }
  void flush();
  const std::string& path() const { return path_; }

  // "file:PATH" or a plain PATH; false for other target kinds.
  static bool file_target(const std::string& target, std::string& path);

  // Whether the printer file at `path` holds an earlier job that did not
  // end with a form feed (asked before it is opened for appending).
  static bool needs_job_break(const std::string& path);
  static constexpr uint8_t kFormFeed = 0x0C;

 private:
  void fail();
  std::string path_;
  std::FILE* file_ = nullptr;
  bool failed_ = false;
  std::string failure_;
};

}  // namespace pc
