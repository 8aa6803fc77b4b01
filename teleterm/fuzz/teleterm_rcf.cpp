// The parameter file (".RCF") line by line as read_rcf reads it, then the
// file write_rcf would write: it must read back to the same settings.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/fuzz/fuzz_input.h"
#include "teleterm/rcf.h"
#include "teleterm/sig_driver.h"
#include "teleterm/term_state.h"

namespace {

std::vector<std::string> lines_of(const uint8_t* data, size_t size) {
  return fuzzing::text_lines(data, size, rcf::kLineChars, fuzzing::LongLines::drop_rest);
}

std::string formatted() {
  static char out[8192];
  const int n = rcf_format(out, sizeof out);
  if (n < 0) std::abort();
  return std::string(out, size_t(n));
}

void reset() {
  term_reset();
  sig_driver.spk_enable = 3;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  reset();
  for (const std::string& line : lines_of(data, size))
    if (rcf_apply_line(line.c_str()) < 0) break;  // the program ends here
  if (term.baud < tt::kLowestBaud || term.baud > tt::kHighestBaud) std::abort();
  const std::string written = formatted();
  reset();
  for (const std::string& line : lines_of(reinterpret_cast<const uint8_t*>(written.data()), written.size()))
    if (rcf_apply_line(line.c_str()) != 0) std::abort();
  if (formatted() != written) std::abort();
  return 0;
}
