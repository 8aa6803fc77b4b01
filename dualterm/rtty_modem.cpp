/*
 * Sends and receives start-stop characters from the timer tick, which runs at twice the baud rate
 * except while hunting for a start edge. Receiving, rtty_rx_tick collects bits in bit_register and
 * rtty_decode passes characters to rx_ring. Sending, rtty_tx_tick takes queued codes through fetch
 * and prepare and shifts them out as tones. Both use bit_state, bit_register and tick_phase, so
 * one direction runs at a time.
 */
#include "dualterm/rtty_modem.h"

#include "dualterm/hardware.h"
#include "dualterm/state.h"
#include "dualterm/text_video.h"

using namespace dt;

namespace {

void send_level(int mark) {
  if (mark)
    set_tx_tones(rt.mark_speaker, rt.mark_uart);
  else
    set_tx_tones(rt.space_speaker, rt.space_uart);
}

void monitor_lines(uint8_t code) {
  bool letters = rt.shift_state == 0;
  uint8_t le = baudot_table[code], fi = baudot_table[code + 32];
  if (code == 2) {
    le = 0x1B;
    fi = 0x18;
  } else {
    if (le == kCr) le = 0x18;
    if (fi == kCr) fi = 0x1B;
  }
  vid_monitor_line_push(0, le, letters ? attr::kBright : attr::kNormal);
  vid_monitor_line_push(1, fi, letters ? attr::kNormal : attr::kBright);
}

// Loads the code into the bit register and shows it in the window.
bool prepare(uint8_t code) {
  rt.bit_register = uint8_t(code ^ rt.invers_mask);
  if (rt.line_flags & 0x10) {
    // Reversal puts the low bit at bit 7, which leaves first; invers_mask is not applied on this
    // path.
    rt.bit_register = reverse_bits(code, 8);
    vid_window_put(rt.mode == kModeAscii ? char_map[code] : code);
    return true;
  }
  // Aligns the top data bit with bit 7: with 5 bits code 0x04 becomes 0x20, and the figures bit
  // 0x20 of a table index falls out.
  rt.bit_register = uint8_t(rt.bit_register << (8 - rt.data_bits));
  if (code == 8) return true;
  if (code == kLtrs) {
    rt.tx_shift_shown = 0;
  } else if (code == kFigs) {
    rt.tx_shift_shown = 0x20;
  } else {
    vid_window_put(baudot_table[(code | rt.tx_shift_shown) & 0x3F]);
  }
  return true;
}

// Loads the next code from the queue; false at the end marker, which ends
// the sending.
bool fetch() {
  rt.bit_state = rt.data_bits;
  rt.frame_state = 0;
  uint8_t code;
  if (!queue_get(code)) {
    if (!rt.file_sending && rt.idle_fill) {
      rt.shift_state = 0;
      vid_highlight_le_fi();
      return prepare(kLtrs);
    }
    // With nothing to send the line stays at mark, and 0x81 makes rtty_tx_tick ask the queue
    // again.
    rt.bit_state = rt.frame_state = 0x81;
    return true;
  }
  if (code == 0) return false;
  return prepare(code);
}

}  // namespace

uint8_t reverse_bits(uint8_t v, int bits) {
  uint8_t r = 0;
  // With 5 bits, 0x06 becomes 0x0C.
  for (int i = 0; i < bits; ++i)
    if (v & (1 << i)) r = uint8_t(r | (1 << (bits - 1 - i)));
  return r;
}

bool queue_empty() { return rt.tx_read == rt.tx_write; }

bool queue_get(uint8_t& code) {
  if (queue_empty()) return false;
  code = rt.tx_queue[rt.tx_read];
  rt.tx_read = uint8_t(rt.tx_read + 1);
  return true;
}

void rtty_deliver(uint8_t c) {
  rt.rx_ring[rt.rx_write] = c;
  rt.rx_write = uint8_t(rt.rx_write + 1);
  vid_window_put(c);
}

void rtty_decode(uint8_t code) {
  if (rt.line_flags & 0x80) {
    rtty_deliver(rt.mode == kModeIbm ? code : char_map[code & 0x7F]);
    return;
  }
  code &= 0x1F;
  if (code == kLtrs) {
    rt.shift_state = 0;
    vid_highlight_le_fi();
    return;
  }
  if (code == kFigs) {
    rt.shift_state = 0x20;
    vid_highlight_le_fi();
    return;
  }
  if (code == 0) return;
  if (code != 2) rtty_deliver(baudot_table[code | rt.shift_state]);
  monitor_lines(code);
}

void rtty_rx_tick() {
  int level = ((rt.tick_msr ^ rt.rx_polarity) & kMsrDcd) ? 1 : 0;
  set_rts();
  uint8_t previous = rt.rx_last_level;
  rt.rx_last_level = uint8_t(level);
  ++rt.tick_phase;
  if (rt.bit_state == 0xFF) {
    // Hunting at 7850 Hz for the mark-to-space edge; the confirming sample
    // half a bit later then lies in the middle of the start bit, and so
    // every data bit is sampled in its middle.
    rt.tick_phase = 0;
    if (!level && previous) {
      rt.bit_state = 0xFE;
      // Counting from 1 puts the start check on count 2 and the first data sample on count 4, one
      // and a half bits after the edge.
      rt.tick_phase = 1;
      set_tick(rt.half_bit_divisor);
    } else if (rt.tick_divisor != kHuntDivisor) {
      set_tick(kHuntDivisor);
    }
    return;
  }
  if (rt.bit_state == 0xFE) {
    if (level)
      set_hunt_tick();
    else
      rt.bit_state = rt.data_bits;
    return;
  }
  if (rt.tick_phase & 1) return;
  if (rt.bit_state > 0) {
    --rt.bit_state;
    rt.bit_register = uint8_t((rt.bit_register << 1) | level);
    return;
  }
  set_hunt_tick();
  // A space where the stop bit belongs is a framing error: the character is dropped and the
  // letters shift restored.
  if (!level) {
    rt.shift_state = 0;
    rt.bit_register = 0;
    return;
  }
  uint8_t code = rt.bit_register;
  if (rt.line_flags & 0x20) code = reverse_bits(code, rt.data_bits);
  code = uint8_t(code ^ rt.invers_mask);
  rt.bit_register = 0;
  rtty_decode(code);
}

bool rtty_tx_tick() {
  ++rt.tick_phase;
  if (!(rt.tick_phase & 1)) return false;
  if (rt.bit_state == 0x81 && !fetch()) return true;
  if (rt.frame_state == 0) {
    rt.frame_state = 0xFF;
    send_level(0);
  } else {
    --rt.bit_state;
    if (int8_t(rt.bit_state) >= 0) {
      send_level(rt.bit_register & 0x80);
      rt.bit_register = uint8_t((rt.bit_register << 1) | 1);
    } else {
      rt.bit_register = 0xFF;
      // The stop takes two bits: 0xFF lasts a whole bit, 0xFE and 0xFD half a bit each, as the
      // extra count makes the very next tick act.
      if (rt.bit_state != 0xFF) ++rt.tick_phase;
      send_level(1);
    }
  }
  // At 0xFD the next code is fetched half a bit ahead of its start bit; the result is true when
  // that code is the end marker.
  return int8_t(rt.bit_state) < 0 && rt.bit_state < 0xFE && !fetch();
}
