/*
 * Sizes the row table and then fills both tables from one step, width / pixels_per_line, divided
 * by y_correction for the rows. The row count of the first function goes into the second, whose
 * arrays need pixels_per_line and rows entries.
 */
#include "picdump/scales.h"

#include <algorithm>
#include <cmath>

int32_t scale_row_count(int16_t width, int16_t height, int16_t pixels_per_line, double y_correction,
                        std::string& error) {
  double t = double(width) / double(pixels_per_line) / y_correction;
  double covering = std::ceil(double(height) / t) + 1.0;
  double rows = std::max(2.0 * pixels_per_line, covering);
  if (rows > double(kScaleMaxRows)) {
    error = "picture of " + std::to_string(height) + " lines would need " +
            std::to_string(int64_t(covering)) + " printed rows (at most " +
            std::to_string(kScaleMaxRows) + "): lower pixels per line or Y-correction";
    return -1;
  }
  return int32_t(rows);
}

void build_scales(int16_t width, int16_t pixels_per_line, double y_correction, int32_t* xscal,
                  int32_t* yscal, int32_t rows) {
  double s = double(width) / double(pixels_per_line);
  for (int32_t x = 0; x < pixels_per_line; ++x) {
    int32_t column = int32_t(std::trunc(double(x) * s));
    // (ppl - 1) x width / ppl stays below width; the guard keeps rounding
    // from ever sampling past the line.
    xscal[x] = column < width ? column : width - 1;
  }
  double t = s / y_correction;
  for (int32_t y = 0; y < rows; ++y) yscal[y] = int32_t(std::trunc(double(y) * t));
}
