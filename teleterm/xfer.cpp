#include "teleterm/xfer.h"

#include <cstdint>

#include "platform/pc.h"
#include "teleterm/dispatch.h"
#include "teleterm/rx_decoder.h"
#include "teleterm/screen.h"
#include "teleterm/sig_driver.h"
#include "teleterm/term_state.h"
#include "teleterm/tx_path.h"

namespace {
constexpr int kBlockBytes = 256;
constexpr int kDosRead = 0;
}  // namespace

void xfer_toggle() {
  if (term.file_active) {
    xfer_stop();
    return;
  }
  int handle;
  if (term.tx_mode) {
    prompt_line("transmitt file: ", term.xfer_name, tt::kNameBytes - 1);
    if (!term.xfer_name[0]) return;
    handle = pc::dos_open(term.xfer_name, kDosRead);
  } else {
    prompt_line("receive file: ", term.xfer_name, tt::kNameBytes - 1);
    if (!term.xfer_name[0]) return;
    handle = pc::dos_creat(term.xfer_name);
  }
  if (handle < 0) {
    show_error(term.xfer_name, 0, 1);
    return;
  }
  term.file_handle = int16_t(handle);
  xfer_is_log = term.tx_mode ? 0 : 1;
  term.log_count = 0;
  term.file_active = 1;
  if (term.status_on) show_disk();
}

void send_file() {
  uint8_t block[kBlockBytes];
  while (term.file_active) {
    int n = pc::dos_read(term.file_handle, block, kBlockBytes);
    if (n <= 0) break;
    for (int i = 0; i < n && term.file_active; ++i) {
      uint8_t c = block[i] == 10 ? 13 : block[i];
      tx_char(c);
      while (term.file_active && sig_tx_pending() != sigport::kTxIdle) dispatch_key();
    }
  }
  if (term.file_active) {
    pc::dos_close(term.file_handle);
    term.file_handle = 0;
    term.file_active = 0;
  }
  if (term.status_on) show_disk();
}

void printer_toggle() {
  term.printer_on ^= 1;
  if (term.printer_on) {
    printer_char(10);
    printer_char(7);
  }
  if (term.status_on) show_printer();
}
