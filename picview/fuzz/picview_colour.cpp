// The colour parameter file, line by line as F4 reads it (pieces of at most
// 255 characters): only entries 0..15 are ever chosen.
#include <cstdlib>

#include "picview/dump_files.h"
#include "platform/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (const std::string& line : fuzzing::text_lines(data, size, 255)) {
    int index = -1, red, green, blue;
    if (parse_colour_line(line.c_str(), index, red, green, blue) && (index < 0 || index > 15)) std::abort();
  }
  return 0;
}
