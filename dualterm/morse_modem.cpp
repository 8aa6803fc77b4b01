/*
 * Receives and sends Morse one timer tick at a time. On receive, morse_rx_tick times DCD periods
 * into slot_ring; training_and_decoding follows behind, learns the unit from pairs of slots and
 * classifies marks and gaps, and morse_decode delivers the text. On sending, morse_tx_tick keys
 * queued patterns or, with none queued, paddle elements. Both directions share rt, so the
 * direction and keyer mode must be set before morse_reset prepares it.
 */
#include "dualterm/morse_modem.h"

#include <cstring>

#include "dualterm/hardware.h"
#include "dualterm/rtty_modem.h"
#include "dualterm/state.h"
#include "dualterm/text_video.h"

using namespace dt;

namespace {

// A period shorter than 10 ticks is a glitch.
constexpr uint16_t kGlitch = 80;

// Even slots hold marks and odd slots spaces, so the ring needs an even number of slots to keep
// them apart at the wrap.
uint8_t slot_after(uint8_t k) { return k >= kMorseSlots - 1 ? 0 : uint8_t(k + 1); }
uint8_t slot_before(uint8_t k) { return k == 0 ? kMorseSlots - 1 : uint8_t(k - 1); }
// Durations compare unsigned: a slot with bit 15 set (stopped, or flushed)
// is a long period, never a glitch and never a dot.
uint16_t count(uint8_t k) { return rt.slot_ring[k]; }
bool is_mark_slot(uint8_t k) { return (k & 1) == 0; }

bool close(uint16_t x, uint16_t y) {
  uint16_t lo = x < y ? x : y, hi = x < y ? y : x;
  return uint16_t(2 * lo) > hi;
}

uint16_t blend(uint16_t old, uint16_t now) { return old == 0 ? now : uint16_t((old + now) / 2); }

void deliver_text(const char* text) {
  while (*text) rtty_deliver(uint8_t(*text++));
}

int char_for(uint8_t p) {
  for (int i = 63; i >= 1; --i)
    if (morse_char_table[i] == p) return 0x20 + i;
  return ' ';
}

void indicator(bool mark) {
  if (mark) {
    vid_put_field_char(fld::kDcd, 0, '*');
    monitor_tone_on();
    set_tone(rt.sidetone_divisor);
  } else {
    vid_put_field_char(fld::kDcd, 0, ' ');
    tone_off();
  }
}

// One training step on the pair at stats_slot; returns whether it is unlike.
void take_pair(uint16_t& shorter, uint16_t& longer) {
  // The verdict goes into bit 0 of pair_history: 200 and 600 are unlike, as 400 < 600. After two
  // calls bit 1 stands for the first pair. Stepping two slots keeps stats_slot on a mark.
  uint16_t mark = rt.slot_ring[rt.stats_slot], space = rt.slot_ring[slot_after(rt.stats_slot)];
  if (mark >= space) {
    longer = mark;
    shorter = space;
  } else {
    longer = space;
    shorter = mark;
  }
  bool unlike = uint16_t(2 * shorter) < longer;
  rt.pair_history = uint8_t((rt.pair_history << 1) | (unlike ? 1 : 0));
  rt.stats_slot = slot_after(slot_after(rt.stats_slot));
}

void decode_step() {
  if (rt.decode_slot == rt.write_slot) return;
  // The next slot may still prove a glitch and be merged back into this one, so this one waits
  // until that slot passes kGlitch.
  if (slot_after(rt.decode_slot) == rt.write_slot && count(rt.write_slot) <= kGlitch) return;
  uint16_t c = count(rt.decode_slot);
  bool char_end = false, word_end = false;
  if (is_mark_slot(rt.decode_slot)) {
    // elements starts as the marker 0x80; each mark shifts it right and enters at bit 7. Dot then
    // dash gives 0x40, then 0xA0.
    rt.elements = uint8_t((rt.elements >> 1) | (c > rt.dash_threshold ? 0x80 : 0));
  } else if (c > rt.dash_threshold) {
    rt.pattern = rt.elements;
    rt.elements = 0x80;
    char_end = true;
    word_end = c > rt.word_threshold;
  }
  rt.decode_slot = slot_after(rt.decode_slot);
  if (char_end) morse_decode(rt.pattern);
  if (word_end) rtty_deliver(' ');
}

void training_and_decoding() {
  switch (rt.training_state) {
    case 8:
    case 0xFF: {
      uint8_t ahead = rt.write_slot == kScratchSlot
                          ? 0xFF
                          : uint8_t((rt.write_slot + kMorseSlots - rt.stats_slot) % kMorseSlots);
      // Six slots ahead, both pairs are finished: with stats_slot 0 and write_slot 6 they are
      // slots 0 to 3. The pass spreads over successive ticks, and decoding waits until state 0xFF
      // returns.
      if (ahead == 6) {
        rt.training_state = 3;
        take_pair(rt.pair1_short, rt.pair1_long);
        rt.training_state = 2;
      } else if (rt.training_state == 0xFF) {
        decode_step();
      }
      return;
    }
    case 3:
      take_pair(rt.pair1_short, rt.pair1_long);
      rt.training_state = 2;
      return;
    case 2:
      take_pair(rt.pair2_short, rt.pair2_long);
      rt.training_state = 1;
      return;
    case 1: {
      uint16_t u = morse_estimate(rt.pair_history & 3, rt.pair1_short, rt.pair1_long, rt.pair2_short,
                                  rt.pair2_long, rt.unit);
      // A unit outside 16 to just under 96 ticks is refused and the old one stays. It sets the
      // sending speed too: 480 gives 60 ticks.
      if (u >= 0x80 && u < 0x300) {
        rt.unit = u;
        rt.morse_unit_ticks = uint8_t(u / 8);
      }
      rt.pair_history = 0;
      rt.training_state = 0;
      return;
    }
    default:
      rt.training_state = 0xFF;
      // Two units part dots from dashes and element gaps from character gaps; six part words. A
      // first unit of 480 gives 960 and 2880; later results are averaged with the old thresholds.
      rt.dash_threshold = blend(rt.dash_threshold, uint16_t(2 * rt.unit));
      rt.word_threshold = blend(rt.word_threshold, uint16_t(6 * rt.unit));
      return;
  }
}

void start_element(int dash) {
  rt.element_units = dash ? 3 : 1;
  set_dtr(true);
  rt.key_state = 0;
  tone_on();
  set_tone(rt.sidetone_divisor);
  rt.element_timer = rt.idle_timer = rt.morse_unit_ticks;
  rt.idle_units = 0;
}

void show_sent(uint8_t p) {
  if (const MorseSign* s = morse_sign_for(p, 15)) {
    for (const char* t = s->text; *t; ++t) vid_window_put(uint8_t(*t));
    return;
  }
  vid_window_put(uint8_t(char_for(p)));
}

bool fetch_code() {
  uint8_t code;
  if (!queue_get(code)) return false;
  rt.pattern = code;
  rt.sending_pattern = 0xFF;
  show_sent(code);
  return true;
}

void idle_step() {
  if (--rt.idle_timer != 0) return;
  // Stopping at 127 keeps a long idle from coming round to 1 and 3 again, where the paddled
  // character and then a blank are delivered.
  if (rt.idle_units < 127) ++rt.idle_units;
  if (fetch_code()) return;
  if (rt.idle_units == 1) {
    morse_decode(rt.pattern);
    rt.pattern = 0x80;
  } else if (rt.idle_units == 3) {
    rtty_deliver(' ');
  }
}

}  // namespace

const MorseSign* morse_sign_for(uint8_t p, int last_entry) {
  for (int i = last_entry; i >= 0; --i)
    if (morse_sign_table[i].pattern == p) return &morse_sign_table[i];
  return nullptr;
}

uint8_t morse_table_layout(uint8_t p) {
  if (p == 0) return 0x80;
  int k = 0;
  while (!(p & (1 << k))) ++k;
  int n = 7 - k;
  // Dot dash, 0xA0, has its marker at bit 5 and two elements above it; out becomes 0x20, then
  // 0x60.
  uint8_t out = uint8_t(1 << k);
  for (int j = 0; j < n; ++j)
    if (p & (1 << (k + 1 + j))) out = uint8_t(out | (0x80 >> j));
  return out;
}

uint16_t morse_estimate(uint8_t history, uint16_t a, uint16_t& b, uint16_t c, uint16_t& d, uint16_t unit) {
  uint16_t smaller_ac = a < c ? a : c;
  switch (history & 3) {
    case 3:
      return close(a, c) ? uint16_t((a + c) / 2) : smaller_ac;
    case 0: {
      b = uint16_t((a + b) / 2);
      d = uint16_t((c + d) / 2);
      if (close(b, d)) {
        uint16_t v = uint16_t((b + d) / 2);
        // Two like pairs may be dots with element gaps or dashes with character gaps, so a mean at
        // or above the known unit does not raise it.
        return unit != 0 && v >= unit ? unit : v;
      }
      return a < c ? b : d;
    }
    case 1:
      b = uint16_t((a + b) / 2);
      return close(b, c) ? uint16_t((b + c) / 2) : smaller_ac;
    default:
      d = uint16_t((c + d) / 2);
      return close(a, d) ? uint16_t((a + d) / 2) : smaller_ac;
  }
}

void morse_decode(uint8_t p) {
  uint8_t t = morse_table_layout(p);
  if (const MorseSign* s = morse_sign_for(t, 14)) {
    deliver_text(s->text);
    return;
  }
  rtty_deliver(uint8_t(char_for(t)));
}

void morse_rx_tick() {
  uint16_t& w = rt.slot_ring[rt.write_slot];
  if (!(w & 0x8000)) w = uint16_t(w + 8);
  // Signed on purpose: the 0x80 high byte of a flushed slot keeps it from
  // being flushed again.
  if (rt.write_slot == rt.decode_slot && !is_mark_slot(rt.write_slot) &&
      int16_t(w) > int16_t(2 * rt.word_threshold)) {
    // The last character would otherwise wait for the next mark to end its space; it is delivered
    // after twice the word threshold.
    rt.pattern = rt.elements;
    rt.elements = 0x80;
    w = uint16_t(0x8000 | (w & 0xFF));
    morse_decode(rt.pattern);
  }
  set_rts();
  uint8_t dcd = rt.tick_msr & kMsrDcd;
  // level_ref holds the level that will make the next edge, the opposite of the present one. After
  // a reset that is mark, so slot 0 receives a mark.
  if (dcd == (rt.level_ref & 0x80)) {
    rt.level_ref ^= 0x80;
    uint8_t ended = rt.write_slot;
    rt.write_slot = ended == kScratchSlot ? 0 : slot_after(ended);
    rt.slot_ring[rt.write_slot] = 0;
    // A glitch is added to the slot before it, which then goes on counting: mark 400 and space 40
    // become a running mark of 440.
    if (ended != kScratchSlot && count(ended) < kGlitch) {
      uint8_t before = slot_before(ended);
      rt.slot_ring[before] = uint16_t(rt.slot_ring[before] + rt.slot_ring[ended]);
      rt.write_slot = before;
      if (ended != rt.decode_slot) return;
      rt.decode_slot = before;
      if (!(is_mark_slot(before) && rt.elements != 0x80)) {
        indicator(dcd != 0);
      } else {
        // The merged mark was decoded already; shifting left takes its element back, 0xA0 to 0x40,
        // and decode_slot reads it anew.
        rt.elements = uint8_t(rt.elements << 1);
      }
    } else {
      indicator(dcd != 0);
    }
  }
  training_and_decoding();
}

void morse_tx_tick() {
  if (rt.key_state == 0) {
    if (--rt.element_timer != 0) return;
    if (--rt.element_units != 0) {
      rt.element_timer = rt.morse_unit_ticks;
      return;
    }
    if (rt.key_mode == 1) set_dtr(false);
    rt.key_state = 0xFF;
    rt.element_units = 1;
    tone_off();
    rt.element_timer = rt.idle_timer = rt.morse_unit_ticks;
    rt.idle_units = 0;
    return;
  }
  if (rt.element_timer != 0) --rt.element_timer;
  if (rt.element_timer != 0) return;
  if (rt.sending_pattern) {
    // Elements leave at bit 7, and shifting out the marker gives 0: 0x60 sends dot, dash, then
    // ends. The key-down branch then times two silent units.
    uint8_t out = rt.pattern & 0x80;
    rt.pattern = uint8_t(rt.pattern << 1);
    if (rt.pattern == 0) {
      rt.sending_pattern = 0;
      rt.pattern = 0x80;
      rt.key_state = 0;
      rt.element_units = 2;
      rt.element_timer = rt.morse_unit_ticks;
      tone_off();
      return;
    }
    start_element(out != 0);
    return;
  }
  if (fetch_code()) return;
  uint8_t msr = rt.tick_msr;
  bool dot = !(msr & kMsrCts), dash = !(msr & kMsrDsr);
  if (!dot && !dash) {
    idle_step();
    return;
  }
  int element;
  if (rt.dot_request) {
    rt.dot_request = 0;
    element = 0;
  } else if (dot && dash) {
    idle_step();
    return;
  } else {
    element = dash ? 1 : 0;
  }
  rt.pattern = uint8_t((rt.pattern >> 1) | (element ? 0x80 : 0));
  start_element(element);
}

void morse_reset() {
  tone_off();
  std::memset(rt.slot_ring, 0, sizeof rt.slot_ring);
  rt.unit = rt.dash_threshold = rt.word_threshold = 0;
  rt.pair1_short = rt.pair1_long = rt.pair2_short = rt.pair2_long = 0;
  rt.pair_history = 0;
  rt.elements = rt.pattern = 0x80;
  rt.dot_request = rt.sending_pattern = 0;
  rt.key_state = 0xFF;
  rt.element_timer = 0;
  rt.idle_units = 127;
  if (in_receive() || rt.keyer_mode == 0x80) {
    rt.write_slot = kScratchSlot;
    rt.stats_slot = rt.decode_slot = 0;
  }
  // Emptied with the KEYER too: nothing would take the codes out again,
  // and a read file waits for an empty queue.
  if (!in_receive()) rt.tx_read = rt.tx_write = 0;
  rt.level_ref = 0x80;
  rt.training_state = 8;
  rt.rx_read = rt.rx_write = 0;
}
