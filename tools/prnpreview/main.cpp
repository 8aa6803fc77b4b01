// prnpreview: shows a dot printer's byte stream (as picdump writes it with a
// file printer target) as a PNG, one pixel per printed dot.
#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "tools/prnpreview/interpret.h"
#include "tools/prnpreview/png_out.h"

int main(int argc, char** argv) {
  CLI::App app{
      "Renders the dots of a printer byte stream (8-pin and 24-pin bit image, raster rows) "
      "to a PNG: one pixel per dot, black on white."};
  app.set_version_flag("--version", std::string("prnpreview ") + RS_VERSION, "Print the version and exit");
  std::string stream_path, png_path;
  app.add_option("stream", stream_path, "printer byte stream, e.g. out.prn")->required();
  app.add_option("png", png_path, "PNG file to write")->required();
  CLI11_PARSE(app, argc, argv);

  std::ifstream in(stream_path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "prnpreview: %s: %s\n", stream_path.c_str(), std::strerror(errno));
    return 1;
  }
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  PreviewPage page;
  std::string error;
  if (!preview_interpret(bytes, page, error)) {
    std::fprintf(stderr, "prnpreview: %s: %s\n", stream_path.c_str(), error.c_str());
    return 1;
  }
  if (!preview_write_png(png_path, page, error)) {
    std::fprintf(stderr, "prnpreview: %s\n", error.c_str());
    return 1;
  }
  std::printf("%s: %d x %d dots from %ld graphics commands", png_path.c_str(), page.width,
              page.height, page.graphics_commands);
  if (page.text_bytes) std::printf(", %ld text bytes not drawn", page.text_bytes);
  std::printf("\n");
  return 0;
}
