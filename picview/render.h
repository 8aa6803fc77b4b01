// Drawing the picture: the view scaled to the screen by box averaging, the
// one-to-one view, zooming into the stored crop rectangle and back.
#pragma once

#include <cstdint>

// Allocates line_buf for 64 line records (fewer for lines over 1 KB, so
// that the block stays within 64 KB); false when memory is short.
bool allocate_line_buffer();

void redraw_scaled();
void redraw_one_to_one();
void zoom_to_crop();
void reset_crop();
void load_grey_palette();

// The fit of a view to the screen (steps 1 to 4 of a scaled drawing).
struct ViewFit {
  float aspect = 0, scale = 0;
  int nx = 0, ny = 0;
};
ViewFit fit_view(int view_w, int view_h, int screen_w, int screen_h);

// Steps 6 to 8 of a scaled drawing for screen columns and rows 0..count:
// the first view column and line of each (count + 1 entries) and the box
// size, at least 1 (count entries). Every entry is within 16 bits.
void build_scale_tables(float scale, float aspect, int count, int16_t* col_start, int16_t* row_start,
                        int16_t* row_count);
