/*
 * Draws the cross and the zoom frame over the picture and turns their screen positions into
 * picture coordinates for the file header. Each shape is drawn with exclusive-or pixels, so
 * drawing it twice at one position erases it; a move or resize therefore draws at the old
 * position, updates the state and draws again. At most one of the two shapes is shown at a time.
 * overlay_start must run after the display size is known and before the other calls.
 */
#include "picview/overlay.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "picview/display.h"
#include "picview/fatal.h"
#include "picview/viewer_state.h"

namespace {

constexpr int kArm = 10;
constexpr int kMinFrame = 10;

void toggle_at(int x, int y) {
  cur_x = int16_t(x);
  cur_y = int16_t(y);
  drv.xor_pixel();
}

int edge(float v) { return int(v); }

}  // namespace

// Steps along the longer axis n and carries the shorter one as an error sum. The first of the n +
// 1 passes moves nothing, as its sum only reaches n, and the moved flag keeps the start pixel from
// being toggled back. From (0,0) to (3,1) the pixels are (0,0), (1,0), (2,0), (3,1).
void xor_line(int x0, int y0, int x1, int y1) {
  int dx = x1 - x0, dy = y1 - y0;
  int adx = std::abs(dx), ady = std::abs(dy);
  int n = std::max(adx, ady);
  int sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
  int ex = 0, ey = 0;
  int x = x0, y = y0;
  toggle_at(x, y);
  if (n == 0) return;
  for (int pass = 0; pass <= n; ++pass) {
    ex += adx;
    ey += ady;
    bool moved = false;
    if (ey > n) {
      ey -= n;
      y += sy;
      moved = true;
    }
    if (ex > n) {
      ex -= n;
      x += sx;
      moved = true;
    }
    if (moved) toggle_at(x, y);
  }
}

void draw_cross() {
  int w = disp_w, h = disp_h;
  xor_line(std::max(vw.cross_x - kArm, 0), vw.cross_y, std::min(vw.cross_x + kArm, w - 1), vw.cross_y);
  xor_line(vw.cross_x, std::max(vw.cross_y - kArm, 0), vw.cross_x, std::min(vw.cross_y + kArm, h - 1));
}

void draw_frame() {
  if (!vw.frame_shown) return;
  int l = edge(vw.frame_left), t = edge(vw.frame_top), r = edge(vw.frame_right), b = edge(vw.frame_bottom);
  // Neighbouring sides share a corner pixel, which is toggled twice and so keeps the picture's
  // value.
  xor_line(l, t, r, t);
  xor_line(r, t, r, b);
  xor_line(r, b, l, b);
  xor_line(l, b, l, t);
}

void toggle_cross() {
  // Hiding the other shape first keeps both from being shown, which also stops the two toggles
  // from calling each other endlessly.
  if (vw.frame_shown) toggle_frame();
  if (vw.cross_shown) {
    draw_cross();
    vw.cross_shown = false;
  } else {
    vw.cross_shown = true;
    draw_cross();
  }
}

void toggle_frame() {
  if (vw.cross_shown) toggle_cross();
  if (vw.frame_shown) {
    draw_frame();
    vw.frame_shown = false;
  } else {
    // draw_frame does nothing while the flag is false, so it is set before drawing here and
    // cleared after erasing above.
    vw.frame_shown = true;
    draw_frame();
  }
}

void move_cross(int dx, int dy) {
  int x = vw.cross_x + dx, y = vw.cross_y + dy;
  if (x > disp_w - 1 || x < 0 || y > disp_h - 1 || y < 0) return;
  draw_cross();
  vw.cross_x = int16_t(x);
  vw.cross_y = int16_t(y);
  draw_cross();
}

void move_frame(int dx, int dy) {
  int l = edge(vw.frame_left), t = edge(vw.frame_top), r = edge(vw.frame_right), b = edge(vw.frame_bottom);
  if (r + dx > disp_w - 1 || l + dx < 0 || b + dy > disp_h - 1 || t + dy < 0) return;
  draw_frame();
  vw.frame_left += float(dx);
  vw.frame_right += float(dx);
  vw.frame_top += float(dy);
  vw.frame_bottom += float(dy);
  draw_frame();
}

void resize_frame(int d) {
  int h = d / 2;
  int l = edge(vw.frame_left), t = edge(vw.frame_top), r = edge(vw.frame_right), b = edge(vw.frame_bottom);
  if (r + h > disp_w - 1 || l < h || b + h > disp_h - 1 || t < h || (r - l) + 2 * h < kMinFrame ||
      (b - t) + 2 * h < kMinFrame)
    return;
  float e = float(d / 2.0);
  draw_frame();
  vw.frame_left -= e;
  vw.frame_right += e;
  // With PgUp on 640 x 480, e is 10 and e2 is 7.5 lines; the float edges keep the half line.
  float e2 = e / vw.screen_aspect;
  vw.frame_top -= e2;
  vw.frame_bottom += e2;
  draw_frame();
}

void overlay_start() {
  vw.frame_left = 0;
  vw.frame_top = 0;
  vw.frame_right = float(disp_w - 1);
  vw.frame_bottom = float(disp_h - 1);
  vw.cross_x = int16_t(disp_w / 4);
  vw.cross_y = int16_t(disp_h / 4);
  vw.screen_aspect = float(disp_w) / float(disp_h);
  vw.cross_shown = vw.frame_shown = false;
}

void frame_home() {
  draw_frame();
  vw.frame_left = 0;
  vw.frame_top = 0;
  vw.frame_right = float(disp_w - 1);
  vw.frame_bottom = float(disp_h - 1);
  draw_frame();
}

namespace {

// Screen position times picture pixels per screen pixel, held within the
// picture's `extent` columns or lines: the header keeps picture coordinates
// even where the screen reaches past the picture (a picture narrower than
// the screen, the one-to-one view) or the product exceeds 16 bits.
int16_t picture_coord(double screen_pos, double per_pixel, int16_t extent) {
  const double last = extent > 1 ? extent - 1 : 0;
  return int16_t(std::clamp(std::trunc(screen_pos * per_pixel), 0.0, last));
}

}  // namespace

void write_header() {
  if (wpc_write_header(vw.pic_path, vw.header) != 0) fatal(vw.pic_path, errno);
}

void store_mark() {
  const WpcHeader& h = vw.header;
  // Picture lines per screen row: scale alone holds for columns only.
  const double sy = double(vw.scale) * double(vw.aspect);
  vw.header.mark_x = picture_coord(vw.cross_x, vw.scale, h.width);
  vw.header.mark_y = picture_coord(vw.cross_y, sy, h.height);
  write_header();
}

void store_frame() {
  const WpcHeader& h = vw.header;
  const double sy = double(vw.scale) * double(vw.aspect);
  vw.header.crop_x0 = picture_coord(vw.frame_left, vw.scale, h.width);
  vw.header.crop_y0 = picture_coord(vw.frame_top, sy, h.height);
  vw.header.crop_x1 = picture_coord(vw.frame_right, vw.scale, h.width);
  vw.header.crop_y1 = picture_coord(vw.frame_bottom, sy, h.height);
  write_header();
}
