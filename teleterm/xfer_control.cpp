/*
 * Opens or closes the one disk transfer kept in `term` and feeds an open file to the transmitter.
 * xfer_toggle picks read or create by tx_mode, and send_file passes the file's bytes to tx_char,
 * waiting after each until the driver is idle. The transfer can end under that loop, through the
 * key callback or through a "]" in the file, which makes tx_char switch to receive and stop it.
 */
#include "teleterm/xfer_control.h"

#include <cerrno>
#include <cstdint>

#include "platform/pc.h"
#include "teleterm/prompt.h"
#include "teleterm/sig_driver.h"
#include "teleterm/status_panel.h"
#include "teleterm/term_state.h"
#include "teleterm/tx_path.h"
#include "teleterm/xfer.h"

namespace {
constexpr int kBlockBytes = 256;
constexpr int kDosRead = 0;
constexpr uint8_t kLf = 10;
constexpr uint8_t kCr = 13;
constexpr uint8_t kBell = 7;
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
    xfer_report_error();
    return;
  }
  term.file_handle = int16_t(handle);
  term.xfer_is_log = term.tx_mode ? 0 : 1;
  term.log_count = 0;
  term.file_active = 1;
  ++term.xfer_serial;
  if (term.status_on) show_disk();
}

void send_file(void (*between_frames)()) {
  uint8_t block[kBlockBytes];
  // If a key closes this transfer and opens another, file_active is set again; the changed serial
  // still ends the loop, so nothing is sent from the new file.
  const unsigned serial = term.xfer_serial;
  auto sending = [serial] { return term.file_active && term.xfer_serial == serial; };
  while (sending()) {
    const int n = pc::dos_read(term.file_handle, block, kBlockBytes);
    if (n < 0) {
      // Closing may change errno, which the error box reads for its reason.
      const int reason = errno;
      xfer_close();
      errno = reason;
      xfer_report_error();
      return;
    }
    if (n == 0) break;
    for (int i = 0; i < n && sending(); ++i) {
      // With tx_char's LF after every CR a DOS line (CR LF) goes out as
      // CR LF CR LF.
      tx_char(block[i] == kLf ? kCr : block[i]);
      while (sending() && sig_tx_pending() != sigport::kTxIdle) between_frames();
    }
  }
  // Still true only at the file's end. Otherwise the transfer is already closed or replaced, and
  // closing here would hit the newer one.
  if (sending())
    xfer_close();
  else if (term.status_on)
    show_disk();
}

void printer_toggle() {
  term.printer_on ^= 1;
  if (term.printer_on) {
    printer_char(kLf);
    printer_char(kBell);
  }
  if (term.status_on) show_printer();
}
