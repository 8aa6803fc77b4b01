// PRINTER.CTL and the print loop: the input up to the first NUL byte is the
// control file (five lines, cut as the program cuts them); behind the NUL
// come the picture's width and height (little-endian 16 bits each) and its
// line records; the byte before them counts the key polls before F10.
// A control file that parses prints the picture.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/wpc.h"
#include "picdump/control.h"
#include "picdump/print.h"
#include "platform/fuzz/fuzz_input.h"

namespace {

class FuzzPrintIo : public PrintIo {
 public:
  FuzzPrintIo(const uint8_t* lines, size_t size, int polls_before_f10)
      : lines_(lines), size_(size), polls_left_(polls_before_f10) {}
  bool read_line(int32_t line, uint8_t* buf, int bytes) override {
    const size_t at = size_t(line) * size_t(bytes);
    if (line < 0 || bytes < 0 || at > size_ || size_ - at < size_t(bytes)) return false;
    std::memcpy(buf, lines_ + at, size_t(bytes));
    return true;
  }
  void print_byte(uint8_t) override { ++printed_; }
  int poll_key() override { return polls_left_-- == 0 ? kKeyF10 : 0; }

 private:
  const uint8_t* lines_;
  size_t size_;
  int polls_left_;
  long printed_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint8_t* nul = static_cast<const uint8_t*>(std::memchr(data, 0, size));
  const size_t text_size = nul ? size_t(nul - data) : size;
  std::vector<std::string> lines = fuzzing::text_lines(data, text_size, kCtlMaxLineChars + 1);
  if (lines.size() < size_t(kCtlLineCount)) return 0;  // "line n missing"
  const char* parts[kCtlLineCount];
  for (int i = 0; i < kCtlLineCount; ++i) {
    std::string& line = lines[size_t(i)];
    const size_t length = line.find_first_of("\r\n");
    if (length == std::string::npos && line.size() > size_t(kCtlMaxLineChars)) return 0;  // too long
    line.resize(std::min(length, line.size()));
    parts[i] = line.c_str();
  }
  PrinterControl control;
  std::string error;
  if (!ctl_parse_lines(parts, control, error)) {
    if (error.empty()) std::abort();
    return 0;
  }
  (void)ctl_hex_listing(control.bit_image_seq);

  const uint8_t* tail = nul ? nul + 1 : data + size;
  const size_t tail_size = size_t(data + size - tail);
  if (tail_size < 5) return 0;
  WpcHeader header;
  header.width = int16_t(tail[0] | tail[1] << 8);
  header.height = int16_t(tail[2] | tail[3] << 8);
  if (wpc_header_problem(header)) return 0;  // refused at start-up
  const int16_t width = header.width, height = header.height;
  PrintBuffers buffers;
  if (!print_prepare(control, width, height, buffers, error)) {
    if (error.empty()) std::abort();
    return 0;
  }
  FuzzPrintIo io(tail + 5, tail_size - 5, tail[4]);
  PrintResult r = print_picture(control, height, buffers, io);
  if (r.rows < 0 || r.full_passes < 0) std::abort();
  return 0;
}
