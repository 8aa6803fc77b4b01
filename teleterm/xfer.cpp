#include "teleterm/xfer.h"

#include <cerrno>

#include "platform/pc.h"
#include "teleterm/editor_page.h"
#include "teleterm/error_box.h"
#include "teleterm/status_panel.h"
#include "teleterm/term_state.h"

void log_char(uint8_t c) {
  if (!term.tx_mode && term.file_active) {
    if (term.log_count >= tt::kLogBytes) term.log_count = 0;
    term.log_buf[term.log_count] = c;
    term.log_count = uint16_t(term.log_count + 1);
    if (term.log_count >= tt::kLogBytes) {
      term.log_count = 0;
      xfer_write_log(term.log_buf, tt::kLogBytes);
    }
  }
  if (term.printer_on) printer_char(c);
}

void printer_char(uint8_t c) {
  pc::Regs in, out;
  in.ax = c;  // AH 0: print character
  in.dx = uint16_t(term.printer);
  pc::int86(0x17, in, out);
}

bool xfer_write_log(const uint8_t* bytes, unsigned count) {
  errno = 0;
  const int written = pc::dos_write(term.file_handle, bytes, count);
  if (written == int(count)) return true;
  // DOS reports a full disk as a short count without an error.
  if (errno == 0) errno = ENOSPC;
  const int reason = errno;
  xfer_close();
  errno = reason;
  xfer_report_error();
  return false;
}

void xfer_stop() {
  if (!term.file_active) return;
  if (term.xfer_is_log && term.log_count > 0) {
    uint16_t count = term.log_count > tt::kLogBytes ? uint16_t(tt::kLogBytes) : term.log_count;
    // A failed write has closed the log and told the operator.
    if (!xfer_write_log(term.log_buf, count)) return;
  }
  xfer_close();
}

void xfer_close() {
  pc::dos_close(term.file_handle);
  term.file_handle = 0;
  term.file_active = 0;
  term.log_count = 0;
  term.xfer_is_log = 0;
  if (term.status_on) show_disk();
}

// show_error draws the status screen over rows 0..12; an open editor
// gets its page back.
void xfer_report_error() {
  show_error(term.xfer_name, 1);
  if (term.editor_active) ed_redraw();
}
