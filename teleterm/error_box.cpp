/*
 * Shows an error over the status screen and holds the caller until a key is read, then draws the
 * status screen again.
 */
#include "teleterm/error_box.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/screen.h"
#include "platform/pc.h"
#include "teleterm/status_panel.h"
#include "teleterm/term_state.h"

namespace {
constexpr const char kErrorPrompt[] =
    "---------------------------------> CR <--------------------------------";
}  // namespace

void show_error(const char* text, int err) {
  // errno first: drawing must not lose the reason of the failed call.
  int saved_errno = errno;
  char message[tt::kMsgBytes];
  // err only chooses the form: the reason comes from errno, so err = 1 does not mean error number
  // 1.
  if (err)
    std::snprintf(message, sizeof message, "%s: %s", text, std::strerror(saved_errno));
  else
    std::snprintf(message, sizeof message, "%s", text);
  draw_screen();
  scr_puts_at_cursor(9, 1, attr_error(), message);
  pc::show_message(message);
  scr_puts_at_cursor(11, 1, attr_high(), kErrorPrompt);
  snd_beep3();
  pc::dos_getch();
  draw_screen();
}
