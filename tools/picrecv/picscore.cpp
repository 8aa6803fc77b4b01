// picscore: compares a received WPC picture with the one sent (for the
// benchmark and for checking a station's chain by hand).
#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>

#include "common/wpc_picture.h"
#include "tools/picrecv/score.h"
#include "tools/tool_cli/tool_cli.h"

// Loads both pictures, cuts the sent one into rows of floats and scores the received one against
// them. The result goes to stdout as one line; a load failure goes to stderr with exit status 1.
int main(int argc, char** argv) {
  CLI::App app{
      "picscore: compares a received WPC picture with the one sent and prints\n"
      "  rms_levels slant_px_per_1000_lines shift_x shift_y lines_compared\n"
      "(the RMS grey error in levels 0..15 after the best shift, the slant, the shift of the\n"
      "received picture against the sent one in pixels and lines, and the lines compared)."};
  app.set_version_flag("--version", std::string("picscore ") + RS_VERSION, "Print the version and exit");
  std::string sent_path, received_path;
  app.add_option("sent", sent_path, "WPC picture sent")->required();
  app.add_option("received", received_path, "WPC picture received")->required();
  // A value here ends the run at once with that exit status.
  if (auto code = tools::parse(app, "picscore", argc, argv)) return *code;
  WpcPicture sent, received;
  std::string error;
  // The || stops at the first failure, so error describes that file.
  if (!wpc_load(sent_path, sent, error) || !wpc_load(received_path, received, error)) {
    std::fprintf(stderr, "picscore: %s\n", error.c_str());
    return 1;
  }
  std::vector<std::vector<float>> lines;
  // Row y spans y * width up to (y + 1) * width: at width 1810, row 2 is 3620 to 5429.
  for (int y = 0; y < sent.lines_present; ++y)
    lines.emplace_back(sent.grey.begin() + long(y) * sent.header.width, sent.grey.begin() + long(y + 1) * sent.header.width);
  auto s = picrecv::score_picture(lines, received.grey, received.header.width);
  // The field order must match the help text above.
  std::printf("%.3f %.3f %d %d %d\n", s.rms_levels, s.slant_px_per_1000, s.shift_x, s.shift_y, s.lines);
  return tools::finish("picscore", 0);
}
