// wpctool's image import on any file: PNG, PGM or PPM is read into grey
// values 0..1 of the size it claims, or refused with a message naming it.
#include <cstdio>
#include <cstdlib>

#include "tools/wpctool/image_io.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;  // fmemopen takes no empty buffer
  std::FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (!f) std::abort();
  GreyImage image;
  std::string error;
  if (read_image(f, "in", image, error)) {
    if (image.width < 1 || image.height < 1 || static_cast<long long>(image.width) * image.height > kMaxImportPixels) std::abort();
    if (image.value.size() != size_t(image.width) * size_t(image.height)) std::abort();
    for (float v : image.value)
      if (!(v >= -1e-6f && v <= 1.0f + 1e-5f)) std::abort();
  } else if (error.rfind("in: ", 0) != 0) {
    std::abort();
  }
  std::fclose(f);
  return 0;
}
