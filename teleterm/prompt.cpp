/*
 * Edits a line in the caller's buffer, which stays zero-terminated after each key, and gives the
 * status screen back on Enter.
 */
#include "teleterm/prompt.h"

#include <cstdint>
#include <cstring>

#include "common/screen.h"
#include "teleterm/keyboard.h"
#include "teleterm/status_panel.h"
#include "teleterm/term_state.h"
#include "teleterm/tx_path.h"

namespace {
void put(int row, int col, uint8_t attr, const char* text) {
  scr_puts_at_cursor(uint8_t(row), uint8_t(col), attr, text);
}
}  // namespace

void prompt_line(const char* prompt, char* buffer, int max_len) {
  const uint8_t saved_status = term.status_on;
  term.status_on = 0;
  clear_rows(9, 11, 0);
  scr_frame(8, 0, 80, 4);
  scr_frame(9, 2, 76, 2);
  draw_grid_bottom();
  put(10, 3, attr_high(), prompt);
  const int x0 = 3 + int(std::strlen(prompt));
  put(10, x0, attr_normal(), buffer);
  int i = int(std::strlen(buffer));
  for (;;) {
    uint16_t key = poll_key();
    if (key == 0) {
      tx_idle_ltrs();  // the idle LTRS go on during the dialogue
      continue;
    }
    if (key == keycode::kEnter) break;
    if (key == keycode::kBackspace) {
      if (i > 0) --i;
      buffer[i] = 0;
      put(10, x0 + i, attr_normal(), " ");
    } else if (i < max_len && key < 256) {
      // Function keys (315 up) and Esc (539) fail the test below 256 and do nothing, so cancelling
      // means deleting the text and pressing Enter. With max_len 3 and "200" in the buffer, i
      // starts at 3 and digits are ignored until Backspace makes room.
      buffer[i] = char(key);
      ++i;
      buffer[i] = 0;
      put(10, x0, attr_normal(), buffer);
    }
  }
  clear_rows(8, 12, 0);
  term.status_on = saved_status;
  draw_screen();
}
