// The decimal integer at the start of a parameter-file value: 0 when the
// text starts with no number, and kept to the int range instead of
// overflowing.
#pragma once

#include <climits>
#include <cstdlib>

inline int leading_int(const char* text) {
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  if (end == text) return 0;
  if (v > INT_MAX) v = INT_MAX;
  if (v < INT_MIN) v = INT_MIN;
  return int(v);
}
