// The viewer's program-wide state: configuration, picture header, the view,
// the cross cursor and the zoom frame, in one record with static initial
// values.
#pragma once

#include <cstdint>

#include "common/station.h"
#include "common/wpc.h"

inline constexpr int kPathRoom = 80;   // the picture and dump paths
inline constexpr int kBlockLines = 64;  // lines per read of a drawing

struct ViewerState {
  StationRecord config;
  WpcHeader header;
  char pic_path[kPathRoom] = {};
  const char* fax_name = nullptr;     // first argument
  const char* colour_name = nullptr;  // second argument, or null
  int16_t saved_mode = -1;
  int16_t pic_file = -1;
  uint8_t* line_buf = nullptr;
  int block_lines = kBlockLines;  // line records that fit line_buf
  uint16_t shift_state = 0;

  // The view (picture coordinates) and its fit to the screen.
  int16_t view_x0 = 0, view_y0 = 0, view_w = 0, view_h = 0;
  float scale = 1.0f;
  float aspect = 1.0f;
  int16_t rows_drawn = 0;  // ny of the last scaled drawing

  // Cross cursor and zoom frame (screen coordinates); never both shown.
  int16_t cross_x = 0, cross_y = 0;
  bool cross_shown = false;
  float frame_left = 0, frame_top = 0, frame_right = 0, frame_bottom = 0;
  bool frame_shown = false;
  float screen_aspect = 1.0f;
};

extern ViewerState vw;

// Back to the static initial values (for tests that run the viewer twice).
void viewer_reset();
