// The preview page as a 1-bit greyscale PNG: black dots on white paper.
#pragma once

#include <string>

#include "tools/prnpreview/interpret.h"

bool preview_write_png(const std::string& path, const PreviewPage& page, std::string& error);
