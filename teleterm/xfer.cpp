#include "teleterm/xfer.h"

#include <cerrno>
#include <cstdint>

#include "platform/pc.h"
#include "teleterm/dispatch.h"
#include "teleterm/editor.h"
#include "teleterm/rx_decoder.h"
#include "teleterm/screen.h"
#include "teleterm/sig_driver.h"
#include "teleterm/term_state.h"
#include "teleterm/tx_path.h"

namespace {
constexpr int kBlockBytes = 256;
constexpr int kDosRead = 0;
constexpr uint8_t kLf = 10;
constexpr uint8_t kCr = 13;
constexpr uint8_t kBell = 7;

// Counts the transfers opened, so that a send loop notices when its file
// was closed and another one opened while it waited for the driver.
unsigned xfer_serial = 0;

void end_transfer() {
  pc::dos_close(term.file_handle);
  term.file_handle = 0;
  term.file_active = 0;
  term.log_count = 0;
  xfer_is_log = 0;
  if (term.status_on) show_disk();
}

// show_error draws the status screen over rows 0..12; an open editor
// gets its page back.
void report_file_error() {
  show_error(term.xfer_name, 0, 1);
  if (term.editor_active) ed_redraw();
}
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
    report_file_error();
    return;
  }
  term.file_handle = int16_t(handle);
  xfer_is_log = term.tx_mode ? 0 : 1;
  term.log_count = 0;
  term.file_active = 1;
  ++xfer_serial;
  if (term.status_on) show_disk();
}

bool xfer_write_log(const uint8_t* bytes, unsigned count) {
  errno = 0;
  const int written = pc::dos_write(term.file_handle, bytes, count);
  if (written == int(count)) return true;
  // DOS reports a full disk as a short count without an error.
  if (errno == 0) errno = ENOSPC;
  const int reason = errno;
  end_transfer();
  errno = reason;
  report_file_error();
  return false;
}

void send_file() {
  uint8_t block[kBlockBytes];
  const unsigned serial = xfer_serial;
  auto sending = [serial] { return term.file_active && xfer_serial == serial; };
  while (sending()) {
    const int n = pc::dos_read(term.file_handle, block, kBlockBytes);
    if (n < 0) {
      const int reason = errno;
      end_transfer();
      errno = reason;
      report_file_error();
      return;
    }
    if (n == 0) break;
    for (int i = 0; i < n && sending(); ++i) {
      // With tx_char's LF after every CR a DOS line (CR LF) goes out as
      // CR LF CR LF.
      tx_char(block[i] == kLf ? kCr : block[i]);
      while (sending() && sig_tx_pending() != sigport::kTxIdle) dispatch_key();
    }
  }
  if (sending()) {
    pc::dos_close(term.file_handle);
    term.file_handle = 0;
    term.file_active = 0;
    xfer_is_log = 0;
  }
  if (term.status_on) show_disk();
}

void printer_toggle() {
  term.printer_on ^= 1;
  if (term.printer_on) {
    printer_char(kLf);
    printer_char(kBell);
  }
  if (term.status_on) show_printer();
}
