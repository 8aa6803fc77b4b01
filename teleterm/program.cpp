/*
 * Ends the program so that log, driver and tone are finished before the screen is cleared;
 * fatal_error shows its box first, then takes the same way out.
 */
#include "teleterm/program.h"

#include "common/screen.h"
#include "platform/pc.h"
#include "teleterm/error_box.h"
#include "teleterm/sig_driver.h"
#include "teleterm/term_state.h"
#include "teleterm/xfer.h"

void shutdown() {
  // A fatal error inside the steps below must not run them a second time.
  if (term.shutting_down) return;
  term.shutting_down = true;
  if (term.file_active || term.printer_on) log_char(10);
  if (term.file_active && !term.tx_mode) xfer_stop();
  if (term.file_handle != 0) {
    pc::dos_close(term.file_handle);
    term.file_handle = 0;
  }
  if (term.driver_state == 0) {
    sig_stop();
    // Any value but 0 keeps a second shutdown from stopping the driver again.
    term.driver_state = -1;
  }
  sig_tx_tone_off();
  scr_clear();
  term.shutting_down = false;
}

void fatal_error(const char* text, int err) {
  show_error(text, err);
  shutdown();
  pc::dos_exit(1);
}

void teleterm_reset() {
  term_reset();
  sig_driver = SigDriver{};
}
