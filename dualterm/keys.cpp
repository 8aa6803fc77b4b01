/*
 * Runs the terminal's foreground. Start-up chooses the video buffer, port and interrupt from the
 * command tail and enters MORSE; after that, each main pass sends at most one file byte, takes
 * received data and dispatches at most one key. Keys with character 0 reach a handler through the
 * scan-code table, while other characters go to typed_char, which routes them by direction and
 * mode. Handlers report through Flow, and an abandoned result ends the pass. The current mode and
 * the settings that go with it are kept in `rt`.
 */
#include "dualterm/keys.h"

#include <cstring>

#include "dualterm/console.h"
#include "dualterm/hardware.h"
#include "dualterm/morse.h"
#include "dualterm/output.h"
#include "dualterm/rtty.h"
#include "dualterm/state.h"
#include "dualterm/text_video.h"
#include "dualterm/tick.h"
#include "platform/bda.h"
#include "platform/pc.h"

using namespace dt;

namespace {

struct ModeEntry {
  uint8_t line_flags, data_bits, idle_fill;
};
// Indexed directly by rt.mode, so RTTY, ASCII and IBM must keep the numbers 0 to 2. Entering MORSE
// sets only line_flags and leaves the other two settings as they were.
const ModeEntry kModeSetup[3] = {{0x01, 5, 1}, {0xB0, 8, 0}, {0xF0, 8, 0}};

Flow enter_mode() {
  switch (rt.mode) {
    case kModeRtty:
    case kModeAscii:
    case kModeIbm:
      rt.line_flags = kModeSetup[rt.mode].line_flags;
      rt.data_bits = kModeSetup[rt.mode].data_bits;
      rt.idle_fill = kModeSetup[rt.mode].idle_fill;
      vid_window_clear();
      set_receive();
      return Flow::carry_on;
    case kModeMorse:
      rt.line_flags = 0x00;
      vid_window_clear();
      set_receive();
      return Flow::carry_on;
    // This mode is never stayed in: entering it steps straight on to the next one.
    case kModeExp:
      return next_mode();
    default: {
      tone_off();
      static const int modes[] = {fld::kRtty, fld::kAscii, fld::kIbm, fld::kMorse, fld::kExpansion, fld::kEnd};
      vid_highlight(modes, 6, kModeEnd);
      uint16_t key;
      // END blocks here for a key. F9 leaves the program, and any other key moves on, wrapping
      // round to the first mode.
      if (prompt_key(key) == Flow::abandoned) return Flow::abandoned;
      rt.last_key = key;
      if ((key & 0xFF) == 0 && (key >> 8) == kScanF9) program_exit();
      return next_mode();
    }
  }
}

Flow key_f1() {
  vid_page_newline();
  toggle_direction();
  return Flow::carry_on;
}
Flow key_f2() {
  if (rt.page_shown)
    vid_show_status_screen();
  else
    vid_show_page();
  return Flow::carry_on;
}
Flow key_f3() {
  vid_page_newline();
  if (rt.mode == kModeMorse) return speed_prompt();
  next_baud();
  return Flow::carry_on;
}
Flow key_f4() {
  if (rt.mode != kModeMorse) return invers_editor();
  toggle_key_mode();
  return Flow::carry_on;
}
Flow key_f5() {
  if (rt.mode == kModeMorse) {
    morse_reset();
  } else {
    toggle_polarity();
  }
  return Flow::carry_on;
}
Flow key_f6() {
  if (rt.mode == kModeMorse)
    toggle_keyer_mode();
  else
    toggle_shift_state();
  return Flow::carry_on;
}
Flow key_f7() {
  if (rt.mode == kModeAscii || rt.mode == kModeIbm) next_data_bits();
  return Flow::carry_on;
}
Flow key_f8() {
  if (in_receive())
    toggle_monitor();
  else if (rt.mode == kModeMorse)
    return sidetone_prompt();
  else
    toggle_shift();
  return Flow::carry_on;
}
Flow key_alt_f1() {
  toggle_printer();
  return Flow::carry_on;
}
Flow key_ctrl_home() {
  vid_page_clear();
  return Flow::carry_on;
}

struct KeyEntry {
  uint8_t scan;
  Flow (*handler)();
};
// Scan codes 0x3B to 0x44 are F1 to F10; 0x68, 0x6A, 0x6C and 0x6E are Alt-F1, F3, F5 and F7; 0x77
// is Ctrl-Home. The search in dispatch_key starts at index 14, so a new entry needs that start
// raised along with the array size.
const KeyEntry kKeyTable[15] = {
    {0x3B, key_f1},         {0x3C, key_f2},          {0x3D, key_f3},         {0x3E, key_f4},
    {0x3F, key_f5},         {0x40, key_f6},          {0x41, key_f7},         {0x42, key_f8},
    {0x43, variable_entry}, {0x44, next_mode},       {0x68, key_alt_f1},     {0x6A, toggle_write_file},
    {0x6C, next_mode},      {0x6E, start_read_file}, {0x77, key_ctrl_home},
};

}  // namespace

// Puts one space before each argument: "1" and "0" become length 4, then " 1 0" and a carriage
// return, which places P at index 2 and V at index 4. Text is cut at 125 characters, so the return
// lands at index 126 at the latest.
void build_command_tail(int argc, char** argv, uint8_t tail[128]) {
  std::memset(tail, 0, 128);
  int n = 0;
  for (int i = 1; i < argc; ++i) {
    for (const char* p = argv[i]; n < 125; ++p) {
      if (p == argv[i]) tail[1 + n++] = ' ';
      if (!*p || n >= 125) break;
      tail[1 + n++] = uint8_t(*p);
    }
  }
  tail[0] = uint8_t(n);
  tail[1 + n] = kCr;
}

void dualterm_start(const uint8_t tail[128]) {
  std::memcpy(rt.command_tail, tail, 128);
  vid_init_status();
  rt.current_drive = uint8_t(pc::dos_current_drive());
  vid_put_field_char(fld::kWriteName, 0, uint8_t('A' + rt.current_drive));
  vid_put_field_char(fld::kReadName, 0, uint8_t('A' + rt.current_drive));

  uint8_t length = rt.command_tail[0];
  rt.text_buffers = 0x80;
  // V is read at a fixed index, so it is found only when P is a single character preceded by one
  // space.
  uint8_t video = length >= 4 ? rt.command_tail[4] : 0;
  if (video == '1') {
    rt.text_buffers = 0x40;
  } else if (video != '0') {
    uint16_t equipment = pc::peekw(pc::bda::kSegment, pc::bda::kEquipment);
    // Bits 4 and 5 give the initial video mode: 1 and 2 are the colour text modes, and any other
    // value keeps the monochrome setting.
    uint8_t initial = uint8_t((equipment >> 4) & 3);
    if (initial == 1 || initial == 2) rt.text_buffers = 0x40;
  }
  static const uint16_t kBases[4] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
  // The low two bits of the digit select the port: '3' is 0x33 and gives 3, base 0x2E8. Without an
  // argument it is port 0, the only one that uses IRQ4; the others use IRQ3.
  int port = length >= 2 ? (rt.command_tail[2] & 3) : 0;
  rt.base = kBases[port];
  rt.serial_vector = port == 0 ? 0x0C : 0x0B;
  rt.serial_irq_bit = port == 0 ? 0x10 : 0x08;

  rt.mode = kModeMorse;
  // DTR starts off both at the port and in the shadow, which set_dtr and write_mcr build on later.
  pc::outp(rt.base + kMcr, kMcrRts | kMcrOut2);
  rt.mcr_shadow = kMcrRts | kMcrOut2;

  vid_page_clear();
  vid_show_status_screen();
  vid_redraw_fields();
  // Entering MORSE waits for no key and shows no message.
  static_cast<void>(enter_mode());
  select_shift(1);
  close_file();
  rt.file_sending = 0;
  rt.output_flags = 0;
}

void main_pass() {
  if (rt.file_sending) {
    // While transmitting, the next file byte waits until the previous output has drained: the
    // current Morse pattern or serial character first, then the queue. In receive there is no
    // wait, and typed_char puts the byte on the page.
    if (!in_receive()) {
      if (rt.mode == kModeMorse)
        while (rt.sending_pattern) pc::idle();
      else
        while (rt.bit_state != 0x81 && !in_receive()) pc::idle();
      while (!queue_empty() && !in_receive()) pc::idle();
    }
    // Checked before the file is read, so an abandoned pass does not take another byte.
    if (check_send_keys() == Flow::abandoned) return;
    uint8_t c;
    if (read_file_byte(c) == Flow::abandoned || typed_char(c) == Flow::abandoned) return;
  }
  if (take_received() == Flow::abandoned) return;
  uint16_t key;
  if (!key_poll(key)) return;
  key = key_read();
  rt.last_key = key;
  // Ctrl-C is tested before the dispatch, which drops ordinary characters in receive, so it quits
  // in either direction.
  if ((key & 0xFF) == 3) program_exit();
  static_cast<void>(dispatch_key(key));  // abandoned or not, the pass is over
}

void main_loop() {
  for (;;) main_pass();
}

Flow dispatch_key(uint16_t key) {
  uint8_t ch = uint8_t(key);
  if (ch == 0) {
    uint8_t scan = uint8_t(key >> 8);
    for (int i = 14; i >= 0; --i)
      if (kKeyTable[i].scan == scan) return kKeyTable[i].handler();
    return Flow::carry_on;
  }
  // Typed characters are dropped in receive and while the keyer is on. File bytes do not pass this
  // test, because main_pass hands them to typed_char directly.
  if (rt.keyer_mode == 0x80 || in_receive()) return Flow::carry_on;
  return typed_char(ch);
}

Flow typed_char(uint8_t c) {
  if (in_receive()) {
    vid_page_put(c);
    return Flow::carry_on;
  }
  // With the KEYER nothing takes codes out of the queue, so the end marker
  // is only echoed there like every other character.
  if (rt.mode == kModeMorse && (c != ']' || rt.keyer_mode == 0x80)) return morse_type_char(c);
  return tx_type_char(c);
}

// Steps 0 to 5 and back to 0, announces the mode on the page and enters it. It and enter_mode call
// each other, but the chain ends at the first mode that returns carry_on or when a prompt is
// abandoned.
Flow next_mode() {
  rt.mode = uint8_t(rt.mode + 1);
  if (rt.mode == 6) rt.mode = 0;
  static const int modes[] = {fld::kRtty, fld::kAscii, fld::kIbm, fld::kMorse, fld::kExpansion, fld::kEnd};
  vid_highlight(modes, 6, rt.mode);
  vid_page_newline();
  vid_page_print(mode_names[rt.mode]);
  vid_page_newline();
  return enter_mode();
}

// Shuts down in order: back to receive, file closed, tone silenced and the serial interrupt
// masked, and only then the handlers restored.
void program_exit() {
  set_receive();
  vid_show_page();
  vid_page_clear();
  close_file();
  rt.isr_mode = 0xFF;
  tone_off();
  restore_handlers();
  pc::disable();
  // Returns timer channel 0 to square-wave mode. A count of 0 means 65536, so the tick is again
  // 1193182 / 65536, about 18.2 Hz, in place of the rate set_tick programmed.
  pc::outp(kPitControl, 0x36);
  pc::outp(kPitCh0, 0);
  pc::outp(kPitCh0, 0);
  pc::enable();
  pc::dos_exit(0);
}
