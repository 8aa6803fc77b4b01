// Printer targets for LPT1..LPT3 behind the BIOS printer service, named by
// a comma-separated list of "[lptN=]TARGET" (no prefix: LPT1):
//   file:PATH      appended to (created when missing)
//   device:PATH    an existing device node, e.g. /dev/usb/lp0
//   pipe:COMMAND ARG...  the bytes go to the standard input of COMMAND,
//                  started with execvp on the words given (split at blanks,
//                  "double quotes" group words); no shell is involved
//   none           the printer is off line
//   PATH           file:PATH
// Printers without a target print into LPTn.PRN in the current directory.
// A target that cannot be opened or written, and a pipe command that cannot
// run or ends with a status other than 0, report once on standard error;
// the printer then answers INT 17h with "I/O error, time-out" and the run
// counts as failed.
#pragma once

#include <sys/types.h>

#include <array>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/machine.h"

namespace pc::audio {

struct PrinterError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// INT 17h status bits.
namespace lpt {
inline constexpr uint8_t kNotBusy = 0x80;
inline constexpr uint8_t kSelected = 0x10;
inline constexpr uint8_t kIoError = 0x08;
inline constexpr uint8_t kTimeOut = 0x01;
}  // namespace lpt

class PrinterTargets : public PrinterSink {
 public:
  // Throws PrinterError for a list that cannot be parsed.
  explicit PrinterTargets(const std::string& target = "");
  ~PrinterTargets() override;
  PrinterTargets(const PrinterTargets&) = delete;
  PrinterTargets& operator=(const PrinterTargets&) = delete;

  uint8_t print(int number, uint8_t byte) override;
  uint8_t status(int number) override;
  // Flushes and closes every target; a pipe's command is waited for.
  void close() override;
  std::string failure() const override { return failure_; }

  // The words of a pipe command, split as described above.
  static std::vector<std::string> split_command(const std::string& command);

 private:
  enum class Kind { file, device, pipe, none };
  struct Target {
    Kind kind = Kind::file;
    std::string where;
    int fd = -1;
    pid_t child = -1;
    bool failed = false;
    std::vector<uint8_t> pending;
  };
  bool open(Target& t, int number);
  void flush(Target& t, int number);
  void fail(Target& t, int number, const std::string& why);
  std::array<Target, 3> targets_;
  std::string failure_;
};

}  // namespace pc::audio
