// Scale tables of the printer program: which picture column each printer dot
// column samples and which picture line each printed dot row samples. The
// picture's width always fills the whole dot line; each dot row advances
// width / pixels_per_line / y_correction picture lines.
#pragma once

#include <cstdint>
#include <string>

// The row table holds at least 2 x pixels_per_line rows and, for a picture
// taller than that covers, one row more than the last row whose line is
// still inside the picture, so that a tall picture is printed whole.
// Refused beyond this many rows (4 MiB of table, tens of metres of paper).
inline constexpr int32_t kScaleMaxRows = 1 << 20;

// Number of yscal entries for the picture, or -1 with `error` set when the
// picture would need more than kScaleMaxRows rows.
int32_t scale_row_count(int16_t width, int16_t height, int16_t pixels_per_line, double y_correction,
                        std::string& error);

// xscal[x] = trunc(x * s) for x < pixels_per_line and yscal[y] = trunc(y * s /
// y_correction) for y < rows, with s = width / pixels_per_line in double
// precision.
void build_scales(int16_t width, int16_t pixels_per_line, double y_correction, int32_t* xscal,
                  int32_t* yscal, int32_t rows);
