/*
 * Turns operator keys into Morse patterns on the send queue and changes the speed, sidetone, key
 * and keyer settings. Typed characters are echoed through emit_char before their pattern goes to
 * queue_put, from which the tick sends. The settings live in rt, where the tick reads them, so a
 * change acts while sending goes on.
 */
#include "dualterm/morse.h"

#include "dualterm/console.h"
#include "dualterm/hardware.h"
#include "dualterm/output.h"
#include "dualterm/rtty.h"
#include "dualterm/state.h"
#include "dualterm/text_video.h"

using namespace dt;

namespace {

Flow prompt_loop(bool sidetone) {
  vid_page_print("PRESS > OR <");
  vid_page_newline();
  if (sidetone) set_tone(rt.sidetone_divisor);
  for (;;) {
    uint16_t key;
    if (!sidetone) {
      while (!key_poll(key)) {
        // key_poll leaves the key in place for prompt_key. Until one comes, a dot is requested
        // over and over, so that an active paddle sends dots at the speed being set.
        rt.dot_request = 1;
        if (drain_received() == Flow::abandoned) return Flow::abandoned;
      }
    }
    if (prompt_key(key) == Flow::abandoned) return Flow::abandoned;
    uint8_t ch = uint8_t(key);
    if (ch == '>') {
      if (sidetone)
        rt.sidetone_divisor = uint16_t(rt.sidetone_divisor + 3);
      else
        --rt.morse_unit_ticks;
    } else if (ch == '<') {
      if (sidetone)
        rt.sidetone_divisor = uint16_t(rt.sidetone_divisor - 3);
      else
        ++rt.morse_unit_ticks;
    } else {
      tone_off();
      return Flow::carry_on;
    }
    if (sidetone) set_tone(rt.sidetone_divisor);
  }
}

}  // namespace

Flow morse_type_char(uint8_t c) {
  if (rt.keyer_mode == 0x80) return emit_char(c);
  if (c == kCr) c = '=';
  // Lower case folds to capitals: 'a' 0x61 becomes 0x41, table index 33. Codes that end up below
  // 0x20 are dropped.
  if (c >= 0x40) c &= 0x5F;
  if (c < 0x20) return Flow::carry_on;
  uint8_t p = morse_char_table[c - 0x20];
  if (const MorseSign* s = morse_sign_for(p, 15)) {
    for (const char* t = s->text; *t; ++t)
      if (emit_char(uint8_t(*t)) == Flow::abandoned) return Flow::abandoned;
  } else if (emit_char(c) == Flow::abandoned) {
    return Flow::abandoned;
  }
  return queue_put(p);
}

Flow speed_prompt() { return prompt_loop(false); }

Flow sidetone_prompt() {
  vid_page_newline();
  tone_on();
  return prompt_loop(true);
}

void toggle_key_mode() {
  rt.key_mode ^= 1;
  // In KEY mode DTR follows each element, so it starts low; in PTT mode morse_tx_tick leaves it
  // set between elements.
  if (rt.key_mode == 1) set_dtr(false);
  vid_page_print(rt.key_mode ? "KEY" : "PTT");
  vid_page_newline();
  static const int group[] = {fld::kKey, fld::kPtt};
  vid_highlight(group, 2, rt.key_mode ? 0 : 1);
}

void toggle_keyer_mode() {
  rt.keyer_mode ^= 0x80;
  vid_page_newline();
  vid_page_print(rt.keyer_mode ? "KEYER" : "WABBLER");
  vid_page_newline();
  static const int group[] = {fld::kWabbler, fld::kKeyer};
  vid_highlight(group, 2, rt.keyer_mode ? 1 : 0);
  morse_reset();
}
