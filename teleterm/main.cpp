// TELETERM: RTTY terminal. Start-up in the fixed order below (the station
// record before any handler is installed), then the foreground loop that
// polls the keyboard, decodes samples and feeds the transmitter.
#include <cstdio>
#include <cstring>

#include "common/screen.h"
#include "common/station.h"
#include "platform/pc.h"
#include "platform/rx_interface.h"
#include "teleterm/dispatch.h"
#include "teleterm/editor.h"
#include "teleterm/error_box.h"
#include "teleterm/freq_plan.h"
#include "teleterm/program.h"
#include "teleterm/rcf.h"
#include "teleterm/rx_decoder.h"
#include "teleterm/sig_driver.h"
#include "teleterm/status_panel.h"
#include "teleterm/term_state.h"
#include "teleterm/tx_path.h"
#include "teleterm/xfer.h"
#include "teleterm/xfer_control.h"

namespace {

void start(int argc, char** argv) {
  pc::dos_ignore_break();
  // A run that ends by a signal or the time limit keeps the receive log's
  // last block, as F7 would.
  pc::at_exit(xfer_stop);

  term.ring_segment = pc::dos_alloc(tt::kRingParagraphs);
  if (term.ring_segment == 0) {
    scr_init();  // so that the box reaches the screen in use
    fatal_error("out of memory (bitmem)", 0);
  }
  term.sample_ring = pc::far_ptr(term.ring_segment, 0);

  scr_init();
  scr_clear();
  std::memset(term.editor_text, 0, sizeof term.editor_text);
  std::memset(term.shorty, 0, sizeof term.shorty);

  if (read_station(term.station) != 0) fatal_error("file MODE.DAT required (use STATCFG !)", 0);
  term.port_index = int16_t(term.station.serial_port - 1);
  term.irq = term.station.serial_irq;

  if (argc > 1) {
    if (std::strlen(argv[1]) + 4 >= sizeof term.rcf_name) {
      show_error("parameter-file name too long", 0);
    } else {
      std::snprintf(term.rcf_name, sizeof term.rcf_name, "%s.RCF", argv[1]);
      read_rcf(term.rcf_name);
    }
  } else {
    std::snprintf(term.rcf_name, sizeof term.rcf_name, "TELETERM.RCF");
  }

  std::snprintf(term.edf_name, sizeof term.edf_name, "EDIT.EDF");
  std::snprintf(term.xfer_name, sizeof term.xfer_name, "TEST.TXT");

  draw_screen();

  if (term.irq == 4) {
    term.irq_vector = 0x0C;
    term.irq_unmask = 0xEF;
  } else {
    term.irq_vector = 0x0B;
    term.irq_unmask = 0xF7;
  }
  term.irq_mask = uint8_t(~term.irq_unmask);

  set_baud(term.baud);

  term.driver_state = sig_start(term.ring_segment, uint16_t(term.port_index));
  if (term.driver_state != 0) fatal_error("initialisation error", 0);

  sig_set_frame_bits(term.data_bits);
  set_tones(term.shift_hz);
  set_code_mode(term.code_mode);

  sig_ptt(0);
}

}  // namespace

int program_main(int argc, char** argv) {
  start(argc, argv);
  for (;;) {
    dispatch_key();
    if (term.live_send) ed_send_next();
    if (!term.tx_mode) {
      rx_put(0);
      continue;
    }
    if (term.file_active) send_file(dispatch_key);
    tx_idle_ltrs();
  }
}

// The RTTY interface's filters follow MRK and SFT, as the operator sets
// them in the parameter file and with F8, Shift-F8, Ctrl-F8 and the entries.
pc::RxInterface pc::program_rx_interface() {
  return {RxInterface::Kind::rtty, [] {
            unsigned bits = term.code_mode == 0 ? 5 : term.code_mode <= 2 ? (term.data_bits == 7 ? 7 : 8) : 0;
            return RxTuning{false, double(term.mark_hz), double(term.shift_hz), 0, 0, bits, term.polarity[0] == 0 ? 1 : 0};
          }};
}
