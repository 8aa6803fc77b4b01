// A whole WPC picture in host memory, for the tools (import, export, signal
// generation). The programs read their pictures line by line through the
// emulated DOS instead (common/wpc.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/wpc.h"

struct WpcPicture {
  WpcHeader header;
  int lines_present = 0;        // whole line records in the file (may differ from height)
  std::vector<uint8_t> grey;    // lines_present x width grey values 0..15, row by row
  long trailing_bytes = 0;      // bytes after the last whole line record

  uint8_t at(int x, int y) const { return grey[size_t(y) * size_t(header.width) + size_t(x)]; }
};

// Loads a picture. Refuses (false, `error` naming the file and the problem)
// files shorter than a header and unusable sizes; reads at most `height`
// lines, and fewer when the file ends early.
bool wpc_load(const std::string& path, WpcPicture& picture, std::string& error);

// Writes header and `header.height` lines from `grey` (width x height).
bool wpc_save(const std::string& path, const WpcPicture& picture, std::string& error);
