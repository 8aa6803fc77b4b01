// The terminal's one record of program state, initialised to the defaults
// and changed by the keys and the parameter file. Byte flags hold 0 or 1;
// any nonzero value counts as set. Only the signal driver keeps a record of
// its own (sig_driver), since the tick handlers share it.
#pragma once

#include <cstdint>

#include "common/station.h"

struct TxEntry;

namespace tt {
inline constexpr int kEditorLines = 12;
inline constexpr int kEditorColumns = 80;
inline constexpr int kShortySlots = 9;
inline constexpr int kShortyBytes = 256;
inline constexpr int kNameBytes = 80;
inline constexpr int kLogBytes = 256;
inline constexpr int kMsgBytes = 80;
inline constexpr uint16_t kRingParagraphs = 4096;  // 64 KB sample ring
// The rates the baud entry and the parameter file take: the tick runs at
// ten times the rate, and the status field shows three digits.
inline constexpr int kLowestBaud = 30;
inline constexpr int kHighestBaud = 600;
inline constexpr int kBaudPresets = 5;
inline constexpr int16_t kBaudPreset[kBaudPresets] = {45, 50, 75, 100, 200};
inline constexpr int kShiftPresets = 2;
inline constexpr int16_t kShiftPreset[kShiftPresets] = {170, 850};
inline constexpr int16_t kDefaultMarkHz = 1275;
// Polarity masks: 0 is NORMAL, 0x00FF is REVERS.
inline constexpr uint16_t kPolarityNormal = 0x0000;
inline constexpr uint16_t kPolarityReversed = 0x00FF;
inline constexpr int kTraceMax = 63;
inline constexpr int16_t kWindowBottom = 24;
inline constexpr int16_t kWindowTopStatus = 13;
inline constexpr int kTuneHistory = 64;  // tuning levels kept, newest first
inline constexpr int kTuneCells = 16;
inline constexpr int kStripCells = 71;  // letters/figures strip, columns 1..71
inline constexpr int kTimeBytes = 24;
}  // namespace tt

struct TermState {
  TermState();  // the defaults below, and blanks in the shift strip

  int16_t port_index = 0;     // station serial_port - 1
  int16_t irq = 4;            // station serial_irq
  uint16_t ring_segment = 0;  // DOS segment of sample_ring
  int16_t baud_preset = 1;    // index into tt::kBaudPreset
  int16_t baud = 50;
  uint8_t code_mode = 0;  // 0 Baudot, 1 ASCII 7 bits, 2 ASCII 8 bits
  int16_t data_bits = 5;
  int16_t shift_hz = 850;
  int16_t shift_preset = 1;  // index into tt::kShiftPreset
  uint8_t letters = 1;       // Baudot shift: 1 letters, 0 figures
  uint8_t tx_mode = 0;       // 0 receive, 1 transmit
  uint8_t sync_idle = 0;     // LTRS while idle in Baudot transmit
  uint8_t qrm_mode = 0;      // shift code before every Baudot character
  int16_t mark_hz = 1275;
  int16_t space_hz = 2125;  // mark_hz + shift_hz
  uint8_t cr_pending = 0;
  uint8_t lf_seen = 0;
  int16_t rx_col = 0;
  int16_t rx_row = 24;
  int16_t win_top = 13;  // 0 while the status screen is off
  uint8_t file_active = 0;
  // Direction of the open disk transfer, set by whoever opens it: 1 for a
  // receive log (opened in receive mode), 0 for a file being sent.
  uint8_t xfer_is_log = 0;
  // Counts the transfers opened, so that a send loop notices when its file
  // was closed and another one opened while it waited for the driver.
  unsigned xfer_serial = 0;
  uint8_t editor_active = 0;
  int16_t printer = 0;  // BIOS printer number
  uint8_t printer_on = 0;
  int16_t ed_x = 0;  // 0..79
  int16_t ed_y = 0;  // 0..11
  int16_t send_x = 0;  // next editor cell sent live
  int16_t send_y = 0;
  int16_t file_handle = 0;
  int16_t driver_state = -1;  // 0 once sig_start succeeded
  int16_t live_send = 0;
  int16_t editor_sending = 0;
  uint16_t stop_mask = 1;  // 1, 0x100 or 0x200
  uint16_t polarity[2] = {tt::kPolarityReversed, tt::kPolarityReversed};  // [0] rx, [1] tx
  int16_t trace_len = 4;  // the tuning bar draws trace_len + 1 levels
  int16_t detector = 1;   // nonzero ANALOG, 0 DIGITAL
  uint8_t status_on = 1;
  uint8_t irq_vector = 0;  // 0x0C for IRQ4, else 0x0B
  uint8_t irq_unmask = 0;  // AND-mask for port 0x21
  uint8_t irq_mask = 0;    // OR-mask, ~irq_unmask
  const TxEntry* tx_table = nullptr;

  uint8_t* sample_ring = nullptr;  // 65 536 bytes at ring_segment:0
  uint8_t editor_text[tt::kEditorLines][tt::kEditorColumns] = {};
  uint8_t shorty[tt::kShortySlots][tt::kShortyBytes] = {};
  char rcf_name[tt::kNameBytes] = "TELETERM.RCF";
  char edf_name[tt::kNameBytes] = "EDIT.EDF";
  char xfer_name[tt::kNameBytes] = "TEST.TXT";
  uint8_t log_buf[tt::kLogBytes] = {};
  uint16_t log_count = 0;
  StationRecord station;
  char msg_buf[tt::kMsgBytes] = {};
  char time_buf[tt::kTimeBytes] = {};  // "DD.MM.YYYY  HH:MM:SS"

  uint8_t last_level = 0;  // of the newest sample, for the tuning bar
  uint8_t tune_history[tt::kTuneHistory] = {};  // levels, newest first
  char tune_bar[tt::kTuneCells + 1] = {};
  uint8_t strip_a[tt::kStripCells];  // letters reading, row 9
  uint8_t strip_b[tt::kStripCells];  // figures reading, row 11
  // Attribute 0 keeps the unused columns invisible.
  uint8_t strip_attr[tt::kStripCells] = {};
  bool shutting_down = false;  // shutdown is under way
};

extern TermState term;

// Restores every field and buffer to its start value; teleterm_reset
// (program.h) resets the driver's record as well.
void term_reset();
