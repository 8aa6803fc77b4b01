// picscore: compares a received WPC picture with the one sent (for the
// benchmark and for checking a station's chain by hand).
#include <cstdio>
#include <string>

#include "common/wpc_picture.h"
#include "tools/picrecv/score.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: picscore SENT.WPC RECEIVED.WPC\n"
                         "prints: rms_levels slant_px_per_1000_lines shift_x shift_y lines_compared\n");
    return 2;
  }
  WpcPicture sent, received;
  std::string error;
  if (!wpc_load(argv[1], sent, error) || !wpc_load(argv[2], received, error)) {
    std::fprintf(stderr, "picscore: %s\n", error.c_str());
    return 1;
  }
  std::vector<std::vector<float>> lines;
  for (int y = 0; y < sent.lines_present; ++y)
    lines.emplace_back(sent.grey.begin() + long(y) * sent.header.width, sent.grey.begin() + long(y + 1) * sent.header.width);
  auto s = picrecv::score_picture(lines, received.grey, received.header.width);
  std::printf("%.3f %.3f %d %d %d\n", s.rms_levels, s.slant_px_per_1000, s.shift_x, s.shift_y, s.lines);
  return 0;
}
