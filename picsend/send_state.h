// The fax sender's one record of settings and state, with the static start
// values; the parameter file, the keys and the start-up change it.
#pragma once

#include <cstdint>

#include "common/station.h"
#include "common/wpc.h"

namespace pc { struct File; }

namespace psend {
inline constexpr int kSpeeds = 5;
inline constexpr int16_t kDrumSpeeds[kSpeeds] = {60, 90, 120, 180, 240};  // lines per minute
inline constexpr int kLengths = 2;
inline constexpr int16_t kLineLengths[kLengths] = {1104, 1808};  // pixels per line
// Timer count of the first pixel of every line, per length and speed.
inline constexpr uint16_t kDefaultLineEndCounts[kLengths][kSpeeds] = {
    {2000, 2000, 2036, 2000, 2000}, {2290, 2144, 2047, 2000, 2000}};
inline constexpr uint16_t kStoreParagraphs = 4096;  // 64 KB line store
inline constexpr int kNameBytes = 256;  // host paths are longer than DOS names
inline constexpr int kMsgBytes = 84;
inline constexpr uint8_t kInvertOn = 15;
}  // namespace psend

struct SendState {
  int16_t speed_index = 2;  // 120 lines per minute
  int16_t length_index = 0;
  int16_t line_length = 1104;
  uint16_t pixel_count = 0;
  uint16_t line_end_count = 0;
  uint16_t line_end_counts[psend::kLengths][psend::kSpeeds] = {
      {2000, 2000, 2036, 2000, 2000}, {2290, 2144, 2047, 2000, 2000}};
  int16_t start_modulation = 300;
  int16_t stop_modulation = 200;
  uint16_t invert_mask = 0;  // 0 NORMAL, 15 REVERS
  uint16_t mirror = 0;
  int16_t port_index = 0;
  int16_t irq = 4;
  uint8_t irq_vector = 0;
  uint8_t irq_unmask = 0;
  uint8_t irq_mask = 0;
  int16_t phasing_width = 0;
  int16_t picture_margin = 0;  // bytes of packed line data
  pc::File* picture_file = nullptr;  // nullptr once closed
  uint16_t store_segment = 0;
  int16_t store_state = -1;   // 0 once line_store was allocated
  int16_t driver_state = -1;  // 0 once tone_install succeeded
  int16_t quit = 0;
  int16_t menu_on_exit = 0;  // a third command-line argument was given
  StationRecord station;
  WpcHeader header;
  char par_name[psend::kNameBytes] = "";
  char picture_path[psend::kNameBytes] = "";
  char msg_buf[psend::kMsgBytes] = "";
};

extern SendState ps;

// Puts every field back to its start value (tests run several start-ups in
// one process).
void ps_reset();
// Restores the timer, vectors, port and screen and releases the store and
// the picture file; safe at any stage.
void shutdown();
