// The --rx-text output: the received text a program hands to
// pc::text_received, in UTF-8, each character as it comes (a live decode
// follows the air); LF ends a line, other control characters are dropped.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace pc {

class Dos;

class TextOutput {
 public:
  // `target`: a file (appended to; throws std::runtime_error when it cannot
  // be opened) or "-": standard output, or standard error while the DOS
  // console copy goes there because raw audio uses standard output.
  TextOutput(const std::string& target, const Dos& dos);
  ~TextOutput();
  TextOutput(const TextOutput&) = delete;
  TextOutput& operator=(const TextOutput&) = delete;

  // A byte of code page 437.
  void put(uint8_t c);
  // Flushes and closes; true when every character was written (a failure
  // is reported once on standard error when it happens).
  bool close();

 private:
  void fail();
  std::string name_;
  const Dos& dos_;
  std::FILE* file_ = nullptr;
  bool failed_ = false, closed_ = false;
};

}  // namespace pc
