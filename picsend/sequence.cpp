#include "picsend/sequence.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "picsend/send_state.h"
#include "picsend/status_screen.h"
#include "picsend/tone_driver.h"
#include "platform/pc.h"

uint8_t staging[seq::kBatchLines][seq::kStagingBytes];

namespace {

uint8_t* line_ptr(int n) { return tone_drv.store + size_t(n) * size_t(ps.line_length); }
uint16_t line_offset(int n) { return uint16_t(n * ps.line_length); }

void point_slot(int slot, int line) { tone_set_slot(slot, line_offset(line)); }

void point_all(int line) {
  for (int s = 0; s < tone::kSlots; ++s) point_slot(s, line);
}

void point_range(int first_slot, int last_slot, int line) {
  for (int s = first_slot; s <= last_slot; ++s) point_slot(s, line);
}

void close_picture() {
  if (ps.picture_file) pc::fclose(ps.picture_file);
  ps.picture_file = nullptr;
}

// How a wait treats the keyboard: a key breaks the section off, a key only
// ends the wait (stop tone), or keys are left unread (error tone).
enum class Keys { break_off, end_wait, ignore };
enum class Until { at_least, at_most };

// Waits until ring_index reaches `limit`; returns the key that ended the
// wait, 0 when the ring got there. `show_lines` refreshes the line counter
// on the status line while waiting.
uint16_t wait_ring(Until until, int16_t limit, Keys keys, bool show_lines = false) {
  uint16_t shown = 0xFFFF;
  for (;;) {
    const int16_t ring = tone_get_ring();
    if (until == Until::at_least ? ring >= limit : ring <= limit) return 0;
    if (keys == Keys::ignore) {
      pc::idle();
    } else if (const uint16_t k = poll_key(KeyWait::signal); k != 0) {
      return k;
    }
    if (show_lines && tone_get_lines() != shown) {
      shown = tone_get_lines();
      std::snprintf(ps.msg_buf, sizeof ps.msg_buf, "line %d from %d", shown, ps.header.height);
      show_status(ps.msg_buf);
    }
  }
}

// Plays a prepared section of `lines` ring lines from slot 0.
void start_section(int lines) {
  tone_set_ring(-1);
  for (int s = 0; s < lines; ++s) point_slot(s, s);
}

void stop_tone() {
  close_picture();
  point_all(tone::kFillerLine);
  show_status("generate stop-frequency");
  make_tone_lines(ps.stop_modulation, seq::kToneLines);
  start_section(seq::kToneLines);
  show_status("transmitt stop-frequency");
  wait_ring(Until::at_least, seq::kToneLines - 1, Keys::end_wait);
  point_all(tone::kBlackLine);
  ps.quit = 1;
}

void break_off(uint16_t k) {
  close_picture();
  if (k == key::kF10 || k == key::kShiftF10) {
    ps.quit = 1;
    return;
  }
  show_status("generate error-frequency");
  make_tone_lines(seq::kErrorModulation, seq::kToneLines);
  start_section(seq::kToneLines);
  show_status("transmitt error-frequency");
  wait_ring(Until::at_least, seq::kToneLines - 1, Keys::ignore);
  point_all(tone::kFillerLine);
  stop_tone();
}

// The picture in two ring halves: the program fills one while the driver
// plays the other. Returns a break-off key, or 0 at the end of the picture.
uint16_t send_picture() {
  const uint16_t upper = uint16_t(seq::kBatchLines * ps.line_length);
  if (!load_lines(0)) return 0;
  for (int s = 0; s < tone::kSlots; ++s) point_slot(s, s);
  tone_set_ring(-1);
  tone_set_lines(0);
  // The last phasing line (slot 29, in the upper half) plays on until the
  // ring restarts; the upper half is free only once slot 0 has started.
  if (uint16_t k = wait_ring(Until::at_least, 0, Keys::break_off, true)) return k;
  for (;;) {
    if (uint16_t k = wait_ring(Until::at_most, seq::kBatchLines - 1, Keys::break_off, true)) return k;
    if (!load_lines(upper)) {
      point_range(seq::kBatchLines, tone::kSlots - 1, tone::kFillerLine);
      return wait_ring(Until::at_least, seq::kBatchLines, Keys::break_off, true);
    }
    if (uint16_t k = wait_ring(Until::at_least, seq::kBatchLines, Keys::break_off, true)) return k;
    if (!load_lines(0)) {
      point_range(0, seq::kBatchLines - 1, tone::kFillerLine);
      return wait_ring(Until::at_most, seq::kBatchLines - 1, Keys::break_off, true);
    }
  }
}

}  // namespace

void make_tone_lines(int m, int count) {
  const int length = ps.line_length;
  uint8_t* line0 = line_ptr(0);
  uint8_t level = 4;
  if (m <= 0) {
    // No pattern is defined for these: a constant level-4 tone.
    std::memset(line0, level, size_t(length));
  } else {
    const double x = (1.0 / double(m)) / (1.0 / double(length));
    long previous = 0;
    for (int i = 0; i < length; ++i) {
      const long k = long(std::trunc(double(i) / x + 0.5));
      if (k != previous) {
        level ^= 8;
        previous = k;
      }
      line0[i] = level;
    }
  }
  for (int n = 1; n < count; ++n) std::memcpy(line_ptr(n), line0, size_t(length));
}

void make_phasing_lines(int count) {
  const int length = ps.line_length;
  const int pulse = ps.phasing_width;
  for (int n = 0; n < count; ++n) {
    uint8_t* line = line_ptr(n);
    if (ps.mirror) {
      std::memset(line, 0, size_t(length - pulse));
      std::memset(line + length - pulse, 15, size_t(pulse));
    } else {
      std::memset(line, 15, size_t(pulse));
      std::memset(line + pulse, 0, size_t(length - pulse));
    }
  }
}

bool load_lines(uint16_t first) {
  const int record_bytes = ps.header.width / 2;
  const int slot_bytes = ps.line_length / 2;
  // A wider picture is cut at the slot's end; the rest of each line record
  // is read and dropped so that the lines stay in step.
  const int kept = record_bytes < slot_bytes - ps.picture_margin ? record_bytes : slot_bytes - ps.picture_margin;
  uint8_t discard[512];
  int n = 0;
  for (int k = 0; k < seq::kBatchLines && ps.picture_file; ++k) {
    if (pc::fread(&staging[k][ps.picture_margin], 1, size_t(kept), ps.picture_file) < size_t(kept)) break;
    int rest = record_bytes - kept;
    while (rest > 0) {
      const int chunk = rest < int(sizeof discard) ? rest : int(sizeof discard);
      if (pc::fread(discard, 1, size_t(chunk), ps.picture_file) < size_t(chunk)) break;
      rest -= chunk;
    }
    if (rest > 0) break;
    ++n;
  }
  if (n == 0) return false;

  const int length = ps.line_length;
  const int first_line = first / length;
  for (int k = 0; k < n; ++k) {
    uint8_t* line = line_ptr(first_line + k);
    const uint8_t* packed = staging[k];
    for (int j = 0; j < length; ++j) {
      const int c = ps.mirror ? length - 1 - j : j;
      const uint8_t byte = packed[c >> 1];
      line[j] = (c & 1) ? uint8_t(byte >> 4) : uint8_t(byte & 0x0F);
    }
  }
  for (int k = n; k < seq::kBatchLines; ++k) std::memset(line_ptr(first_line + k), 0, size_t(length));
  return true;
}

void transmit_picture() {
  tone_key_on();
  tone_set_ptt(1);
  show_state(1);
  point_all(tone::kBlackLine);

  show_status("generate start-frequency");
  make_tone_lines(ps.start_modulation, seq::kToneLines);
  start_section(seq::kToneLines);
  show_status("transmitt start-frequency");
  if (uint16_t k = wait_ring(Until::at_least, seq::kToneLines - 1, Keys::break_off)) return break_off(k);

  point_all(tone::kBlackLine);
  show_status("generate synchron-signal");
  make_phasing_lines(seq::kPhasingLines);
  start_section(seq::kPhasingLines);
  std::memcpy(line_ptr(tone::kFillerLine), line_ptr(0), size_t(ps.line_length));
  show_status("transmitt synchron-signal");
  if (uint16_t k = wait_ring(Until::at_least, seq::kPhasingLines - 1, Keys::break_off)) return break_off(k);

  point_all(tone::kBlackLine);
  show_status("transmitt picture");
  if (uint16_t k = send_picture()) return break_off(k);
  stop_tone();
}

void send_grey_scale() {
  uint8_t* line0 = line_ptr(0);
  for (int i = 0; i < ps.line_length; ++i) line0[i] = uint8_t((i / seq::kGreyStepPixels) & 15);
  point_all(0);
  show_status("transmitt grey-scale");
  tone_key_on();
  tone_set_ptt(1);
  show_state(1);
  while (poll_key() == 0) {
  }
  tone_set_ptt(0);
  tone_key_off();
  point_all(tone::kBlackLine);
  show_status("");
  show_state(0);
}
