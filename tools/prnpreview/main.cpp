// prnpreview: shows a dot printer's byte stream (as picdump writes it with a
// file printer target) as a PNG, one pixel per printed dot.
#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "tools/prnpreview/interpret.h"
#include "tools/prnpreview/png_out.h"
#include "tools/tool_cli/tool_cli.h"

namespace {

// PNG for page `number` (from 1) of `count`: the name itself for a single
// page, else the number before the extension (out.png: out-1.png, out-2.png).
std::string page_path(const std::string& png, int number, int count) {
  if (count == 1) return png;
  // Only a dot after the last slash starts an extension: a.b/out becomes a.b/out-1, and a name
  // with no dot gets the number at its end.
  size_t dot = png.rfind('.');
  size_t slash = png.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) dot = png.size();
  return png.substr(0, dot) + "-" + std::to_string(number) + png.substr(dot);
}

}  // namespace

// Interprets the whole stream before writing anything, so a stream that is refused on a late page
// leaves no PNG files behind. Returns the process exit code.
static int run(int argc, char** argv) {
  CLI::App app{
      "Renders the dots of a printer byte stream (8-pin and 24-pin bit image, raster rows) "
      "to a PNG: one pixel per dot, black on white. A form feed starts a new page; a printer "
      "file holds one page for each run that printed to it. Several pages go to PNG files "
      "numbered from 1 (out-1.png, out-2.png, ...)."};
  app.set_version_flag("--version", std::string("prnpreview ") + RS_VERSION, "Print the version and exit");
  std::string stream_path, png_path;
  // 0 means all pages; the range check on --page keeps a user from asking for 0.
  int only_page = 0;
  app.add_option("stream", stream_path, "printer byte stream, e.g. out.prn")->required();
  app.add_option("png", png_path, "PNG file to write")->required();
  app.add_option("--page", only_page, "write only page N (from 1) to the PNG file")->check(CLI::Range(1, std::numeric_limits<int>::max()));
  if (auto exit_code = tools::parse(app, "prnpreview", argc, argv)) return *exit_code;

  std::ifstream in(stream_path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "prnpreview: %s: %s\n", stream_path.c_str(), std::strerror(errno));
    return 1;
  }
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration. Stream-buffer iterators pass each byte on, white space included.
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<PreviewPage> pages;
  std::string error;
  if (!preview_interpret_pages(bytes, pages, error)) {
    std::fprintf(stderr, "prnpreview: %s: %s\n", stream_path.c_str(), error.c_str());
    return 1;
  }
  // This page has width and height 0, so preview_write_png refuses it and the run ends with its
  // message that the stream prints no dots, and exit code 1.
  if (pages.empty()) pages.emplace_back();  // nothing printed: a blank page
  if (only_page > int(pages.size())) {
    std::fprintf(stderr, "prnpreview: %s: there is no page %d (%zu pages)\n", stream_path.c_str(), only_page,
                 pages.size());
    return 1;
  }
  for (int i = 0; i < int(pages.size()); ++i) {
    if (only_page && i + 1 != only_page) continue;
    const PreviewPage& page = pages[size_t(i)];
    // With --page the given name is used as it stands, without a number, even if the stream holds
    // several pages.
    std::string path = only_page ? png_path : page_path(png_path, i + 1, int(pages.size()));
    // The first failure ends the run; the PNG files of earlier pages remain.
    if (!preview_write_png(path, page, error)) {
      std::fprintf(stderr, "prnpreview: %s\n", error.c_str());
      return 1;
    }
    std::printf("%s: %d x %d dots from %ld graphics commands", path.c_str(), page.width, page.height,
                page.graphics_commands);
    if (page.text_bytes) std::printf(", %ld text bytes not drawn", page.text_bytes);
    std::printf("\n");
  }
  return 0;
}

int main(int argc, char** argv) { return tools::finish("prnpreview", run(argc, argv)); }
