// Printer targets for LPT1..LPT3 behind the BIOS printer service, named by
// a comma-separated list of "[lptN=]TARGET". A TARGET without "lptN=" is
// the station's printer: the port the program prints on (PICDUMP's port in
// MODE.DAT, TELETERM's PRT setting, DUALTERM's LPT1), bound to the first
// port that gets a byte and has no target of its own.
//   file:PATH      appended to (created when missing); a later run's job
//                  starts on a new page (printer_file.h)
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
//
// Devices and pipes are written without blocking: what the printer has not
// taken yet waits in a buffer of kMaxWaitingBytes, drained as it takes data
// (print and pump). A printer that takes nothing for kStallSeconds is
// reported once (and its recovery); while the buffer is full, INT 17h
// answers "time-out" and the byte is not printed, as a busy printer's is.
// At the end the buffer gets kCloseSeconds to drain (bytes left over make
// the print a failure) and a pipe's command as long to end; a command
// still running then is left to finish alone.
#pragma once

#include <sys/types.h>

#include <array>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/printer_sink.h"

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

  static constexpr size_t kMaxWaitingBytes = 1 << 20;
  static constexpr double kStallSeconds = 2;
  static constexpr double kCloseSeconds = 2;

  uint8_t print(int number, uint8_t byte) override;
  uint8_t status(int number) override;
  // Hands waiting bytes to the devices and pipes that take them, never
  // blocking (the machine's poll hook).
  void pump();
  // Flushes and closes every target; a pipe's command is waited for (see
  // above).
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
    size_t taken = 0;           // bytes of `pending` already written
    double stalled_since = -1;  // host seconds; -1: taking data
    bool stall_reported = false;
  };
  // Printer `number`'s target; the first port asked for that has none of
  // its own gets the target given without lptN=.
  Target& target(int number);
  bool open(Target& t, int number);
  void flush(Target& t, int number);
  void drain(Target& t, int number);
  void finish_child(Target& t, int number, double deadline);
  void fail(Target& t, int number, const std::string& why);
  std::array<Target, 3> targets_;
  std::string failure_;
  std::array<bool, 3> named_{};  // given as lptN=
  Target station_;               // the target without lptN=
  bool station_pending_ = false;
};

}  // namespace pc::audio
