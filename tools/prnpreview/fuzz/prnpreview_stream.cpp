// prnpreview's byte-stream interpreter on any stream, as one page and page
// by page: pages within the dot limit, or a refusal saying what and where.
#include <cstdlib>
#include <vector>

#include "tools/prnpreview/interpret.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> stream(data, data + size);
  PreviewPage page;
  std::string error;
  if (preview_interpret(stream, page, error)) {
    if (double(page.width) * double(page.height) > kPreviewMaxDots) std::abort();
    if (page.dots.size() != size_t(page.width) * size_t(page.height)) std::abort();
  } else if (error.empty()) {
    std::abort();
  }
  std::vector<PreviewPage> pages;
  error.clear();
  if (preview_interpret_pages(stream, pages, error)) {
    for (const PreviewPage& p : pages)
      if (p.dots.size() != size_t(p.width) * size_t(p.height) || double(p.width) * double(p.height) > kPreviewMaxDots)
        std::abort();
  } else if (error.empty()) {
    std::abort();
  }
  return 0;
}
