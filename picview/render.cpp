/*
 * Reads the picture file in blocks of lines and draws it, either box-averaged to fit the screen or
 * one pixel to one. A scaled drawing first fits the view and builds the start and box-size tables,
 * then sets up the display, opens the file past the header and sums grey values row by row. The
 * position of the current pixel passes to the display driver through the shared cur_x and cur_y,
 * which serve as loop counters. Zooming sets the view rectangle in the viewer state and draws
 * again. allocate_line_buffer must succeed before a drawing.
 */
#include "picview/render.h"

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "picview/display.h"
#include "picview/fatal.h"
#include "picview/keyboard.h"
#include "picview/overlay.h"
#include "picview/viewer_state.h"
#include "platform/pc.h"

namespace {

constexpr int kTableEntries = 2500;
constexpr int kMaxColumns = 1024;

int16_t col_start[kTableEntries + 1];
int16_t row_start[kTableEntries + 1];
int16_t row_count[kTableEntries + 1];
// Wider than the 16 bits a box of at most 2184 pixels needs, so that any
// box size sums without overflow.
int32_t col_sum[kMaxColumns];

// j is the buffer line in use and n the number of lines read; both start at 0, so the first call
// reads a block.
struct Block {
  int j = 0, n = 0;
};

// Refills line_buf when its lines are used up; false at Esc or when the
// picture ends.
bool next_block(Block& b) {
  if (b.j < b.n) return true;
  // Keys are polled just once per block, and a key other than Esc is taken and dropped.
  if (read_key(KeyPoll::drawing) == kEsc) return false;
  int line_bytes = wpc_line_bytes(vw.header);
  int got = pc::dos_read(vw.pic_file, vw.line_buf, unsigned(line_bytes * vw.block_lines));
  // Whole records only: a cut-off last line is not drawn.
  b.n = got > 0 ? got / line_bytes : 0;
  b.j = 0;
  return b.n > 0;
}

// Grey of picture column c in a line record; columns outside the record
// read as black.
uint8_t grey_at(const uint8_t* line, int c, int line_bytes) {
  if (c < 0 || c >= 2 * line_bytes) return 0;
  return wpc_pixel(line, c);
}

void open_picture(long skip_bytes) {
  vw.pic_file = int16_t(pc::dos_open(vw.pic_path, 2));
  if (vw.pic_file == -1) fatal(vw.pic_path, errno);
  pc::dos_seek(vw.pic_file, long(kWpcHeaderBytes) + skip_bytes, SEEK_SET);
}

void hide_overlays() {
  // A flag left true over a fresh screen would make the next toggle draw the shape while marking
  // it hidden.
  if (vw.cross_shown) toggle_cross();
  if (vw.frame_shown) toggle_frame();
}

}  // namespace

bool allocate_line_buffer() {
  int line_bytes = wpc_line_bytes(vw.header);
  if (line_bytes < 1) line_bytes = 1;
  // Records of 1500 bytes give 43 lines, 64500 bytes in all.
  vw.block_lines = std::max(1, std::min(kBlockLines, 65535 / line_bytes));
  long bytes = long(line_bytes) * vw.block_lines;
  uint16_t seg = pc::dos_alloc(uint16_t((bytes + 15) / 16));
  if (seg == 0) return false;
  vw.line_buf = pc::far_ptr(seg, 0);
  return true;
}

ViewFit fit_view(int view_w, int view_h, int screen_w, int screen_h) {
  ViewFit f;
  // For a 1280 x 1000 view on 640 x 480, aspect is about 1.067, sx 2 and sy 1.953; the larger
  // wins, so scale is 2, nx 640 and ny 468.
  f.aspect = float((screen_w / 1.25) / screen_h);
  float sx = float(double(view_w) / screen_w);
  float sy = float(double(view_h) / (double(f.aspect) * screen_h));
  f.scale = sx > sy ? sx : sy;
  f.nx = int(std::trunc(double(view_w) / double(f.scale)));
  f.ny = int(std::trunc(double(view_h) / (double(f.scale) * double(f.aspect))));
  return f;
}

namespace {

// The tables hold 16-bit entries. Starts past 32767 (the last columns of a
// table for a picture near 32767 wide, or rows beyond a short one) lie
// outside every picture and are held at 32767; the box sizes come from the
// exact starts, so holding changes no drawn pixel.
int16_t table_entry(double v) { return int16_t(std::clamp(v, -32768.0, 32767.0)); }

}  // namespace

void build_scale_tables(float scale, float aspect, int count, int16_t* col_start, int16_t* row_start,
                        int16_t* row_count) {
  const double row_step = double(scale) * double(aspect);
  // A row step of 2.5 gives starts 0, 2, 5, 7 and boxes 2, 3, 2; a step of 0.5 gives starts 0, 0,
  // 1, 1 and boxes held at 1.
  for (int i = 0; i <= count; ++i) {
    col_start[i] = table_entry(std::trunc(i * double(scale)));
    row_start[i] = table_entry(std::trunc(i * row_step));
  }
  for (int i = 0; i < count; ++i) {
    double d = std::trunc((i + 1) * row_step) - std::trunc(i * row_step);
    row_count[i] = table_entry(d < 1 ? 1 : d);
  }
}

void load_grey_palette() {
  for (int i = 0; i < 16; ++i) drv.set_palette_entry(int16_t(i), uint8_t(4 * i), uint8_t(4 * i), uint8_t(4 * i));
  for (int i = 16; i < 32; ++i) drv.set_palette_entry(int16_t(i), 63, 0, 0);
}

void redraw_scaled() {
  int line_bytes = wpc_line_bytes(vw.header);
  bool drawable = vw.view_w > 0 && vw.view_h > 0 && line_bytes > 0;
  int nx = 0, ny = 0;
  if (drawable) {
    ViewFit f = fit_view(vw.view_w, vw.view_h, disp_w, disp_h);
    vw.aspect = f.aspect;
    vw.scale = f.scale;
    nx = std::min(f.nx, int(disp_w));
    ny = std::min(f.ny, int(disp_h));
    int count = std::min(std::max(nx, ny) + 2, kTableEntries - 1);
    build_scale_tables(vw.scale, vw.aspect, count, col_start, row_start, row_count);
  }
  vw.rows_drawn = int16_t(ny);
  hide_overlays();
  display_init(vw.config);
  if (!drawable) {
    load_grey_palette();
    drv.palette_commit(0);
    return;
  }
  open_picture(long(vw.view_y0) * line_bytes);
  load_grey_palette();
  drv.palette_commit(0);
  Block b;
  for (cur_y = 0; cur_y < ny; ++cur_y) {
    std::fill(col_sum, col_sum + disp_w, 0);
    for (int k = row_start[cur_y]; k < row_start[cur_y] + row_count[cur_y]; ++k) {
      if (!next_block(b)) {
        close_picture();
        return;
      }
      const uint8_t* line = vw.line_buf + size_t(b.j) * line_bytes;
      for (int x = 0; x < nx; ++x)
        for (int c = col_start[x]; c < col_start[x] + row_count[x]; ++c)
          col_sum[x] += grey_at(line, c + vw.view_x0, line_bytes);
      // When enlarging, rows with the same start reuse the line, so it is given up only once the
      // next row starts further down.
      if (row_start[cur_y + 1] > row_start[cur_y]) ++b.j;
    }
    // The divisor is the number of pixels summed, so the average never exceeds the highest grey.
    for (cur_x = 0; cur_x < nx; ++cur_x)
      drv.put_grey(uint8_t(col_sum[cur_x] / (row_count[cur_x] * row_count[cur_y])));
  }
  close_picture();
}

void redraw_one_to_one() {
  hide_overlays();
  display_init(vw.config);
  int line_bytes = wpc_line_bytes(vw.header);
  vw.scale = 1.0f;
  vw.aspect = 1.0f;
  vw.view_x0 = 0;
  if (line_bytes < 1) {
    load_grey_palette();
    return;
  }
  open_picture(0);
  load_grey_palette();
  Block b;
  for (cur_y = 0; cur_y < disp_h; ++cur_y) {
    if (!next_block(b)) break;
    const uint8_t* line = vw.line_buf + size_t(b.j) * line_bytes;
    for (cur_x = 0; cur_x < disp_w; ++cur_x) drv.put_grey(grey_at(line, cur_x, line_bytes));
    ++b.j;
  }
  close_picture();
}

void zoom_to_crop() {
  WpcHeader& h = vw.header;
  // An empty rectangle, as reset_crop stores, leaves the view alone and avoids a view of zero
  // size.
  if (h.crop_x0 == h.crop_x1 || h.crop_y0 == h.crop_y1) return;
  if (h.crop_x0 > h.crop_x1) {
    std::swap(h.crop_x0, h.crop_x1);
    write_header();
  }
  if (h.crop_y0 > h.crop_y1) {
    std::swap(h.crop_y0, h.crop_y1);
    write_header();
  }
  vw.view_w = int16_t(h.crop_x1 - h.crop_x0);
  vw.view_h = int16_t(h.crop_y1 - h.crop_y0);
  vw.view_x0 = h.crop_x0;
  vw.view_y0 = h.crop_y0;
  redraw_scaled();
}

void reset_crop() {
  WpcHeader& h = vw.header;
  h.crop_x0 = h.crop_y0 = h.crop_x1 = h.crop_y1 = 0;
  vw.view_x0 = vw.view_y0 = 0;
  vw.view_w = h.width;
  vw.view_h = h.height;
  write_header();
  redraw_scaled();
}
