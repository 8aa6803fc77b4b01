// Writes the emulated screen as an 8-bit RGB PNG file.
#pragma once

#include <string>

#include "platform/video/video_adapter.h"

namespace pc::video {

// False (with errno or a libpng error printed) when the file cannot be
// written.
bool write_png(const Screen& screen, const std::string& path);

}  // namespace pc::video
