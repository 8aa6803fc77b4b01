/*
 * Takes one key per call and acts on it through the shared `term` state. The open editor gets
 * every key first, then Alt-1 to Alt-9 go to the stored texts, and the rest go through one switch.
 * Several commands work only while receiving or only while transmitting, and the panel fields are
 * redrawn here only while the status screen is on.
 */
#include "teleterm/dispatch.h"

#include "platform/pc.h"
#include "teleterm/editor.h"
#include "teleterm/freq_plan.h"
#include "teleterm/keyboard.h"
#include "teleterm/measure.h"
#include "teleterm/program.h"
#include "teleterm/rcf.h"
#include "teleterm/shorty.h"
#include "teleterm/sig_driver.h"
#include "teleterm/status_panel.h"
#include "teleterm/term_state.h"
#include "teleterm/tx_path.h"
#include "teleterm/xfer_control.h"

namespace {
constexpr uint8_t kSpeakerOn = 3;

void next_baud_preset() {
  int preset = term.baud_preset + 1;
  // Restarts at 0 after the last preset, and also when the stored index was below -1, so the table
  // is never read out of range.
  if (preset < 0 || preset >= tt::kBaudPresets) preset = 0;
  term.baud_preset = int16_t(preset);
  set_baud(tt::kBaudPreset[preset]);
}

void next_shift_preset() {
  int preset = term.shift_preset + 1;
  if (preset < 0 || preset >= tt::kShiftPresets) preset = 0;
  term.shift_preset = int16_t(preset);
  // Stepping the shift also discards a mark frequency set before; it goes back to the default
  // ahead of set_tones.
  term.mark_hz = tt::kDefaultMarkHz;
  set_tones(tt::kShiftPreset[preset]);
}

void next_code_mode() {
  int mode = term.code_mode + 1;
  set_code_mode(mode >= 3 ? 0 : mode);
}

// Typed text goes out only in transmit mode and never into a file being sent.
void type_char(uint8_t c) {
  if (term.tx_mode && !term.file_active) tx_char(c);
}
}  // namespace

void toggle_status_screen() {
  if (term.status_on) {
    term.status_on = 0;
    term.win_top = 0;
    clear_rows(0, 12, 0);
  } else {
    term.status_on = 1;
    term.win_top = tt::kWindowTopStatus;
    draw_screen();
  }
}

void dispatch_key() {
  using namespace keycode;
  const uint16_t key = poll_key();
  if (key == 0) return;
  if (term.editor_active) {
    ed_key(key);
    return;
  }
  const bool rx = !term.tx_mode;
  if (key >= kAlt1 && key <= kAlt9) {
    // Relies on the nine Alt codes being consecutive: Alt-3 becomes index 2.
    shorty_key(key - kAlt1);
    return;
  }
  switch (key) {
    case kF1: set_tx_mode(!term.tx_mode); break;
    case kF2: toggle_status_screen(); break;
    case kF3: next_baud_preset(); break;
    case kF4:
      if (rx && term.status_on) measure_baud();
      break;
    // Polarity is kept per direction, and the flip applies to the current one. An entry of 0
    // becomes non-zero and passes true; an entry equal to kPolarityReversed becomes 0 and passes
    // false.
    case kF5: set_polarity((term.polarity[term.tx_mode ? 1 : 0] ^ tt::kPolarityReversed) != 0); break;
    case kF6:
      term.letters = (term.letters ^ 1) ? 1 : 0;
      if (term.status_on) show_letters();
      break;
    case kF7: xfer_toggle(); break;
    case kF8: next_shift_preset(); break;
    case kF9: clear_rows(term.win_top, tt::kWindowBottom, 0); break;
    case kF10:
      shutdown();
      pc::dos_exec_menu("KELDAR");
    case kShiftF2:
      term.sync_idle ^= 1;
      if (term.status_on) show_sync();
      break;
    case kShiftF3:
      if (rx) enter_baud();
      break;
    case kShiftF5: next_code_mode(); break;
    case kShiftF6:
      term.detector = term.detector == 1 ? 0 : 1;
      if (term.status_on) show_detector();
      break;
    case kShiftF7: printer_toggle(); break;
    case kShiftF8:
      if (rx) enter_mark();
      break;
    case kShiftF9:
      if (!rx) ed_send_all();
      break;
    case kShiftF10:
      shutdown();
      pc::dos_exit(0);
    case kCtrlF1:
      // While receiving, only the setting changes; the speaker itself is switched here just in
      // transmit mode.
      sig_driver.spk_enable = sig_driver.spk_enable ? 0 : kSpeakerOn;
      if (!rx) sig_speaker(sig_driver.spk_enable != 0);
      break;
    case kCtrlF2:
      term.qrm_mode ^= 1;
      if (term.status_on) show_qrm();
      break;
    case kCtrlF8:
      if (rx) enter_shift();
      break;
    case kCtrlL: ed_load(); break;
    case kEnter: type_char(13); break;
    case kCtrlP: write_rcf(); break;
    case kCtrlS: ed_save(); break;
    case kCtrlT:
      if (!rx) send_time();
      break;
    case kEsc: ed_open(); break;
    default:
      // Codes from 256 up are not characters and are dropped. Control keys with a case above never
      // get here, so they are not transmitted.
      if (key < 256) type_char(uint8_t(key));
      break;
  }
}
