#include "teleterm/tx_path.h"

#include "platform/pc.h"
#include "teleterm/freq_plan.h"
#include "teleterm/rx_decoder.h"
#include "teleterm/sig_driver.h"
#include "teleterm/status_panel.h"
#include "teleterm/term_state.h"
#include "teleterm/xfer.h"

using namespace txcode;

// ITA2 codes with the shift each needs; A..Z and a..z send alike. The
// figures characters _ # * | of the receive table have no entry here.
const TxEntry baudot_tx_table[128] = {
    {0xFF, 0}, {31, 1}, {27, 0}, {0xFF, 0}, {0xFF, 0}, {0xFF, 0}, {0xFF, 0}, {0xFF, 0},  // 0x00
    {0xFF, 0}, {0xFF, 0}, {8, 1}, {0xFF, 0}, {0xFF, 0}, {2, 1}, {0xFF, 0}, {0xFF, 0},  // 0x08
    {0xFF, 0}, {0xFF, 0}, {0xFF, 0}, {0xFF, 0}, {0xFF, 0}, {0xFF, 0}, {0xFF, 0}, {0xFF, 0},  // 0x10
    {0xFF, 0}, {0xFF, 0}, {0xFF, 0}, {0xFF, 0}, {0xFF, 0}, {0xFF, 0}, {0xFF, 0}, {0xFF, 0},  // 0x18
    {4, 1}, {0xFF, 0}, {0xFF, 0}, {0xFF, 0}, {0xFF, 0}, {0xFF, 0}, {0xFF, 0}, {20, 0},  // 0x20
    {30, 0}, {9, 0}, {0xFF, 0}, {17, 0}, {6, 0}, {24, 0}, {7, 0}, {23, 0},  // 0x28
    {13, 0}, {29, 0}, {25, 0}, {16, 0}, {10, 0}, {1, 0}, {21, 0}, {28, 0},  // 0x30
    {12, 0}, {3, 0}, {14, 0}, {0xFF, 0}, {0xFF, 0}, {15, 0}, {0xFF, 0}, {19, 0},  // 0x38
    {0xFF, 0}, {24, 1}, {19, 1}, {14, 1}, {18, 1}, {16, 1}, {22, 1}, {11, 1},  // 0x40
    {5, 1}, {12, 1}, {26, 1}, {30, 1}, {9, 1}, {7, 1}, {6, 1}, {3, 1},  // 0x48
    {13, 1}, {29, 1}, {10, 1}, {20, 1}, {1, 1}, {28, 1}, {15, 1}, {25, 1},  // 0x50
    {23, 1}, {21, 1}, {17, 1}, {0xFF, 0}, {0xFF, 0}, {0xFF, 0}, {0xFF, 0}, {0xFF, 0},  // 0x58
    {0xFF, 0}, {24, 1}, {19, 1}, {14, 1}, {18, 1}, {16, 1}, {22, 1}, {11, 1},  // 0x60
    {5, 1}, {12, 1}, {26, 1}, {30, 1}, {9, 1}, {7, 1}, {6, 1}, {3, 1},  // 0x68
    {13, 1}, {29, 1}, {10, 1}, {20, 1}, {1, 1}, {28, 1}, {15, 1}, {25, 1},  // 0x70
    {23, 1}, {21, 1}, {17, 1}, {0xFF, 0}, {0xFF, 0}, {0xFF, 0}, {0xFF, 0}, {0xFF, 0},  // 0x78
};

// In the ASCII modes only the LTRS (1) and LF (10) entries are used.
const TxEntry ascii_tx_table[128] = {
    {0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0},
    {8, 0}, {9, 0}, {10, 0}, {11, 0}, {12, 0}, {13, 0}, {14, 0}, {15, 0},
    {16, 0}, {17, 0}, {18, 0}, {19, 0}, {20, 0}, {21, 0}, {22, 0}, {23, 0},
    {24, 0}, {25, 0}, {26, 0}, {27, 0}, {28, 0}, {29, 0}, {30, 0}, {31, 0},
    {32, 0}, {33, 0}, {34, 0}, {35, 0}, {36, 0}, {37, 0}, {38, 0}, {39, 0},
    {40, 0}, {41, 0}, {42, 0}, {43, 0}, {44, 0}, {45, 0}, {46, 0}, {47, 0},
    {48, 0}, {49, 0}, {50, 0}, {51, 0}, {52, 0}, {53, 0}, {54, 0}, {55, 0},
    {56, 0}, {57, 0}, {58, 0}, {59, 0}, {60, 0}, {61, 0}, {62, 0}, {63, 0},
    {64, 0}, {65, 0}, {66, 0}, {67, 0}, {68, 0}, {69, 0}, {70, 0}, {71, 0},
    {72, 0}, {73, 0}, {74, 0}, {75, 0}, {76, 0}, {77, 0}, {78, 0}, {79, 0},
    {80, 0}, {81, 0}, {82, 0}, {83, 0}, {84, 0}, {85, 0}, {86, 0}, {87, 0},
    {88, 0}, {89, 0}, {90, 0}, {91, 0}, {92, 0}, {93, 0}, {94, 0}, {95, 0},
    {96, 0}, {97, 0}, {98, 0}, {99, 0}, {100, 0}, {101, 0}, {102, 0}, {103, 0},
    {104, 0}, {105, 0}, {106, 0}, {107, 0}, {108, 0}, {109, 0}, {110, 0}, {111, 0},
    {112, 0}, {113, 0}, {114, 0}, {115, 0}, {116, 0}, {117, 0}, {118, 0}, {119, 0},
    {120, 0}, {121, 0}, {122, 0}, {123, 0}, {124, 0}, {125, 0}, {126, 0}, {127, 0},
};

void set_tx_mode(int on) {
  term.tx_mode = on ? 1 : 0;
  if (term.status_on) show_direction();
  if (term.tx_mode) {
    if (term.file_active && term.xfer_is_log) xfer_stop();
    sig_use_tx_tick();
    sig_tx_tone_on();
    term.letters = 1;
    if (term.status_on) show_letters();
    sig_ptt(1);
  } else {
    sig_ptt(0);
    term.live_send = 0;
    if (term.file_active) xfer_stop();
    sig_use_rx_tick();
    sig_tx_tone_off();
    sig_tx_put(sigport::kTxIdle);
  }
  set_polarity(term.polarity[term.tx_mode]);
}

void set_code_mode(int mode) {
  term.code_mode = uint8_t(mode);
  switch (term.code_mode) {
    case 0:
      term.tx_table = baudot_tx_table;
      sig_set_bit_order(0);
      term.data_bits = 5;
      term.stop_mask = 1;
      break;
    case 1:
      term.tx_table = ascii_tx_table;
      sig_set_bit_order(1);
      term.data_bits = 7;
      term.stop_mask = 0x100;
      break;
    case 2:
      term.tx_table = ascii_tx_table;
      sig_set_bit_order(1);
      term.data_bits = 8;
      term.stop_mask = 0x200;
      break;
    default:
      break;
  }
  if (term.code_mode <= 2) sig_set_frame_bits(term.data_bits);
  draw_screen();
}

static uint8_t shift_code(uint8_t shift) {
  return baudot_tx_table[shift ? kLtrsChar : kFigsChar].code;
}

void tx_char(uint8_t c) {
  if (c == kReturnToReceive) {
    // The text before the "]" goes out whole: the frame last handed over
    // and its stop bit finish before DTR drops. F1 still cuts at once.
    if (term.tx_mode) {
      while (sig_tx_pending() != sigport::kTxIdle || sig_driver.tx_hold != 0) pc::idle();
    }
    set_tx_mode(0);
    return;
  }
  // After a "]" the rest of a text finds the station in receive mode: it
  // is dropped, since no transmit tick would ever take its frames.
  if (!term.tx_mode) return;
  if (term.code_mode == 1 || term.code_mode == 2) {
    tx_code(c);
    if (c == 13) tx_code(10);
    return;
  }
  if (term.code_mode != 0) return;
  // 128..255 have no Baudot code, like the unmarked entries of the table.
  if (c >= 128) return;
  const TxEntry& e = baudot_tx_table[c];
  if (e.code == kNoCode) return;
  if (term.qrm_mode) {
    tx_code(shift_code(e.shift));
    term.letters = e.shift;
  } else if (e.shift != (term.letters ? 1 : 0)) {
    tx_code(shift_code(e.shift));
    term.letters = e.shift;
  }
  tx_code(e.code);
  if (c == 13) tx_code(kBaudotLf);
}

void tx_code(uint8_t code) {
  if (!term.tx_mode) return;
  // rx_put(0) would mean "receive a character"; a NUL is not shown when it
  // is received either, so its echo is skipped and only the frame is sent.
  if (code != 0) rx_put(code);
  while (sig_tx_pending() != sigport::kTxIdle) pc::idle();
  sig_tx_put(uint16_t((code << 1) | term.stop_mask));
}

void tx_idle_ltrs() {
  if (term.tx_mode && term.sync_idle && term.code_mode == 0 &&
      sig_tx_pending() == sigport::kTxIdle) {
    const TxEntry* table = term.tx_table ? term.tx_table : baudot_tx_table;
    tx_code(table[kLtrsChar].code);
  }
}
