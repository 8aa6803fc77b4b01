// The sender's parameter file (".PAR") line by line as read_par reads it,
// then the lines Ctrl-P would write: they must read back to the same lines.
#include <cstdlib>
#include <string>
#include <vector>

#include "picsend/par_file.h"
#include "picsend/send_state.h"
#include "platform/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SendState state;
  for (std::string line : fuzzing::text_lines(data, size, par::kLineChars))
    if (par_apply_line(line.data(), state) != 0) break;  // the program ends here
  const std::vector<std::string> written = par_lines(state);
  SendState again;
  for (std::string line : written)
    if (par_apply_line(line.data(), again) != 0) std::abort();
  if (par_lines(again) != written) std::abort();
  return 0;
}
