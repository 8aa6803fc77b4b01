// PICDUMP: prints a WPC picture on a dot printer described by PRINTER.CTL,
// scaled to the printer's dot line and dithered to black and white.
//
//   picdump picture [second argument]
//
// The second argument (given by the menu program) starts the menu again at
// the end.
#include <cerrno>
#include <cstring>
#include <string>

#include "common/keyboard.h"
#include "common/station.h"
#include "common/wpc.h"
#include "picdump/control.h"
#include "picdump/print.h"
#include "platform/pc.h"

namespace {

constexpr uint8_t kIntPrinter = 0x17;
constexpr int kLastPrinterPort = 4;

// State shared by the start-up code and the printer callbacks. The port number, the header and the
// open picture must be set before print_picture runs, because MachinePrintIo reads them from here.
struct DumpState {
  PrinterControl printer_control;
  int16_t printer_number = 0;
  StationRecord station;
  WpcHeader header;
  pc::File* picture_fd = nullptr;
  std::string picture_path;
};

DumpState dump;

// Ends the program with exit code 1, so callers need no return after it. A nonzero error number
// appends the system's error text; 0 prints `text` alone, for faults found by the program's own
// checks.
[[noreturn]] void fail(const std::string& text, int error_number) {
  if (error_number != 0) {
    if (text.empty())
      pc::dos_printf("%s\n\n", std::strerror(error_number));
    else
      pc::dos_printf("%s: %s\n\n", text.c_str(), std::strerror(error_number));
  } else {
    pc::dos_printf("%s\n", text.c_str());
  }
  pc::dos_exit(1);
}

// A poll that finds no key is a wait point of the machine.
int poll_key() { return kbd_poll(KbdCompare::low_byte, pc::idle); }

void print_byte(uint8_t byte) {
  pc::Regs in, out;
  in.ax = byte;  // INT 17h function 0 (AH = 0): print the character in AL
  in.dx = uint16_t(dump.printer_number);
  pc::int86(kIntPrinter, in, out);
}

// Connects the print loop to the emulated machine, so that the loop itself touches neither files
// nor interrupts.
class MachinePrintIo : public PrintIo {
 public:
  bool read_line(int32_t line, uint8_t* buf, int bytes) override {
    // Each read seeks first, because the row table, not the file position, decides which line
    // comes next. A short read returns false and so ends the picture.
    if (wpc_seek_line(dump.picture_fd, dump.header, line) != 0) return false;
    return pc::fread(buf, 1, size_t(bytes), dump.picture_fd) == size_t(bytes);
  }
  // The leading :: picks the free function; without it the method would call itself.
  void print_byte(uint8_t byte) override { ::print_byte(byte); }
  int poll_key() override { return ::poll_key(); }
};

void read_control(const char* name) {
  const std::string path = std::string(name) + ".CTL";
  pc::File* file = pc::fopen(path.c_str(), "r");
  if (!file) fail(path, errno);
  static const char* const kLineNames[kCtlLineCount] = {
      "pixels per line", "Y-correction", "bit-image sequence", "linefeed sequence", "print mode"};
  // Room for 255 characters, the newline and the NUL.
  char text[kCtlLineCount][kCtlMaxLineChars + 2];
  const char* lines[kCtlLineCount];
  for (int i = 0; i < kCtlLineCount; ++i) {
    char* line = text[i];
    if (!pc::fgets(line, int(sizeof text[i]), file)) {
      pc::fclose(file);
      fail(path + ": line " + std::to_string(i + 1) + " (" + kLineNames[i] + ") missing", 0);
    }
    size_t length = std::strcspn(line, "\r\n");
    // No line end was found and the buffer is full: 256 characters are refused. A last line
    // without a newline still passes if it has at most 255.
    if (line[length] == '\0' && length > size_t(kCtlMaxLineChars)) {
      pc::fclose(file);
      fail(path + ": line " + std::to_string(i + 1) + " longer than " +
               std::to_string(kCtlMaxLineChars) + " characters",
           0);
    }
    line[length] = '\0';
    // The pointers refer to the local `text`, so parsing has to finish before this function
    // returns.
    lines[i] = line;
  }
  // Closed before parsing, so a refused line does not leave the file open.
  pc::fclose(file);
  std::string error;
  if (!ctl_parse_lines(lines, dump.printer_control, error)) fail(path + ": " + error, 0);
}

}  // namespace

// Station record, printer description, picture header and buffers are all checked before
// print_picture, so an error reported by `fail` comes before the first byte goes to the printer.
int program_main(int argc, char** argv) {
  if (argc < 2) fail("CALL: PICDUMP wpc_name", 0);

  if (read_station(dump.station) != 0) fail("file MODE.DAT nescesary (use STATCFG !)", 0);
  // A printer number the BIOS does not know would swallow the picture
  // without a word.
  if (dump.station.printer_port < 1 || dump.station.printer_port > kLastPrinterPort)
    fail("MODE.DAT: printer port " + std::to_string(dump.station.printer_port) +
             " is not 1.." + std::to_string(kLastPrinterPort) + " (use STATCFG !)",
         0);
  // MODE.DAT counts ports from 1, the BIOS call from 0: port 1 is sent as DX = 0.
  dump.printer_number = int16_t(dump.station.printer_port - 1);

  read_control("PRINTER");
  const PrinterControl& ctl = dump.printer_control;
  pc::dos_printf("pixels per line   : %d\n", ctl.pixels_per_line);
  pc::dos_printf("Y-correction      : %s\n", ctl_format_fixed(ctl.y_correction).c_str());
  pc::dos_printf("bit-bmage sequence: %s\n", ctl_hex_listing(ctl.bit_image_seq).c_str());
  pc::dos_printf("linefeed sequence : %s\n", ctl_hex_listing(ctl.linefeed_seq).c_str());

  dump.picture_path = wpc_path(argv[1]);
  dump.picture_fd = pc::fopen(dump.picture_path.c_str(), "rb");
  if (!dump.picture_fd) fail(dump.picture_path, errno);
  if (wpc_read_header(dump.picture_fd, dump.header) != 0)
    fail(dump.picture_path + ": shorter than the 36-byte header", 0);
  if (const char* problem = wpc_header_problem(dump.header))
    fail(dump.picture_path + ": " + problem, 0);

  PrintBuffers buffers;
  std::string error;
  if (!print_prepare(ctl, dump.header.width, dump.header.height, buffers, error)) fail(error, 0);
  MachinePrintIo io;
  print_picture(ctl, dump.header.height, buffers, io);
  pc::fclose(dump.picture_fd);
  dump.picture_fd = nullptr;

  // Only the presence of a second argument counts; its text is not read. The picture is closed by
  // then.
  if (argc >= 3) pc::dos_exec_menu("KELDAR");
  pc::dos_exit(0);
}
