// Shared by the fuzz targets: a fuzz input cut into the lines a text-file
// reader of the programs sees (fgets into a buffer of `limit` characters,
// the line end kept). A longer line comes as several pieces, or, where the
// reader drops the rest of an overlong line, as its first piece only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzzing {

enum class LongLines { split, drop_rest };

inline std::vector<std::string> text_lines(const uint8_t* data, size_t size, size_t limit,
                                           LongLines long_lines = LongLines::split) {
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = 0; i < size; ++i) {
    line.push_back(char(data[i]));
    if (data[i] == '\n' || line.size() == limit) {
      if (data[i] != '\n' && long_lines == LongLines::drop_rest)
        while (i + 1 < size && data[++i] != '\n') {
        }
      lines.push_back(line);
      line.clear();
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

}  // namespace fuzzing
