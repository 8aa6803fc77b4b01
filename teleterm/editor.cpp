/*
 * Edits a fixed grid of kLines by kColumns bytes in `term` and sends it. A zero byte is an empty
 * cell, and kLineEnd closes a line early. ed_key turns keys into changes at the cursor; insert and
 * delete leave the cursor where it is, so the callers move it. Text goes out either one character
 * per ed_send_next call, from a send position that trails the cursor, or in one run through
 * ed_send_all. Load and save transfer the grid as a raw image.
 */
#include "teleterm/editor.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/pc.h"
#include "teleterm/error_box.h"
#include "teleterm/keyboard.h"
#include "teleterm/prompt.h"
#include "teleterm/shorty.h"
#include "teleterm/sig_driver.h"
#include "teleterm/status_panel.h"
#include "teleterm/term_state.h"
#include "teleterm/tx_path.h"

using namespace edit;

namespace {

uint8_t* line_of(int y) { return term.editor_text[y]; }
uint8_t& cell(int x, int y) { return term.editor_text[y][x]; }

// The name without its extension: the last four characters (".EDF").
void strip_extension(char* name) {
  size_t n = std::strlen(name);
  name[n >= 4 ? n - 4 : 0] = 0;
}

// The dialogue edits the name in place; four bytes stay free for ".EDF".
bool ask_name(const char* prompt, char* name) {
  strip_extension(name);
  prompt_line(prompt, name, tt::kNameBytes - 5);
  if (name[0] == 0) return false;
  std::strcat(name, ".EDF");
  return true;
}

}  // namespace

void ed_open() {
  if (term.editor_sending) return;
  term.editor_active = 1;
  pc::set_activity("in the editor");
  term.win_top = tt::kWindowTopStatus;
  term.status_on = 0;
  ed_redraw();
}

// A step past the right edge goes to column 0 of the next line, whatever the distance, while the
// left edge just stops. Callers use a dx of -kColumns as "to column 0". Lines are clamped at top
// and bottom.
void ed_move(int dx, int dy, int force) {
  int16_t old_x = term.ed_x, old_y = term.ed_y;
  ed_cursor(0);
  int x = term.ed_x + dx, y = term.ed_y;
  if (x > kColumns - 1) {
    x = 0;
    ++y;
  }
  if (x < 0) x = 0;
  y += dy;
  if (y < 0) y = 0;
  if (y > kLines - 1) y = kLines - 1;
  term.ed_x = int16_t(x);
  term.ed_y = int16_t(y);
  // The arrow keys cannot move the cursor onto empty cells.
  if (cell(x, y) == 0 && !force) {
    // Both coordinates go back, so a refused move does nothing at all: Down from column 10 onto a
    // line of four characters leaves the cursor in place.
    term.ed_x = old_x;
    term.ed_y = old_y;
  }
  ed_cursor(1);
  ed_header();
}

void ed_insert(uint8_t c) {
  uint8_t* line = line_of(term.ed_y);
  int x = term.ed_x;
  // Shifts within this line only; on a full line the last character is lost.
  if (line[x] != 0) std::memmove(line + x + 1, line + x, size_t(kColumns - 1 - x));
  if (c == kLineEnd) {
    // Enter discards the rest of the line; nothing moves to the next one.
    for (int i = x + 1; i < kColumns; ++i) {
      line[i] = 0;
      ed_blank_cell(i, term.ed_y);
    }
  }
  line[x] = c;
  ed_draw_line(term.ed_y);
}

void ed_delete() {
  uint8_t* line = line_of(term.ed_y);
  int x = term.ed_x;
  if (line[x] == 0) return;
  // The screen cells are blanked while the old text is still in place, then the gap is closed and
  // the line drawn again.
  for (int i = x; i < kColumns; ++i) ed_blank_cell(i, term.ed_y);
  std::memmove(line + x, line + x + 1, size_t(kColumns - 1 - x));
  line[kColumns - 1] = 0;
  ed_draw_line(term.ed_y);
  ed_cursor(1);
}

void ed_insert_text(const char* text) {
  int count = 0;
  // Works from the last character to the first because the cursor stays put: for "AB", B goes in,
  // then A pushes it right. Skipped characters are not counted, so the cursor ends just behind the
  // inserted text.
  for (size_t i = std::strlen(text); i > 0; --i) {
    uint8_t c = uint8_t(text[i - 1]);
    if (c >= 0x20 && c <= 0x7E) {
      ed_insert(c);
      ++count;
    }
  }
  ed_move(count, 0, 1);
  ed_cursor(1);
}

void ed_key(uint16_t key) {
  switch (key) {
    case keycode::kF1:
      set_tx_mode(!term.tx_mode);
      // Read back from term after the switch, so live sending follows the mode actually in force,
      // and it starts again from the top of the text.
      term.live_send = term.tx_mode;
      term.send_x = term.send_y = 0;
      return;
    case keycode::kF5: {
      ed_move(-kColumns, 0, 0);
      for (int y = term.ed_y; y < kLines - 1; ++y)
        std::memcpy(line_of(y), line_of(y + 1), kColumns);
      std::memset(line_of(kLines - 1), 0, kColumns);
      ed_redraw();
      return;
    }
    case keycode::kF6:
      std::memset(term.editor_text, 0, kBytes);
      // The grid is empty by now, so only a forced move can reach the top left cell.
      ed_move(-kColumns, -kLines, 1);
      ed_redraw();
      term.send_x = term.send_y = 0;
      return;
    case keycode::kHome: ed_move(-kColumns, 0, 0); return;
    case keycode::kUp: ed_move(0, -1, 0); return;
    case keycode::kLeft: ed_move(-1, 0, 0); return;
    case keycode::kRight: ed_move(1, 0, 0); return;
    case keycode::kEnd: {
      const uint8_t* line = line_of(term.ed_y);
      int i = 0;
      while (i < kColumns && line[i] != 0 && line[i] != kLineEnd) ++i;
      // Forced because the end of the text is often an empty cell. On a completely full line i
      // equals kColumns, and the move wraps to the next line.
      ed_move(i - term.ed_x, 0, 1);
      return;
    }
    case keycode::kDown: ed_move(0, 1, 0); return;
    case keycode::kDel: ed_delete(); return;
    case keycode::kBackspace:
      // Stops at column 0; lines are not joined.
      if (term.ed_x > 0) {
        ed_move(-1, 0, 1);
        ed_delete();
      }
      return;
    case keycode::kEnter:
      ed_insert(kLineEnd);
      ed_move(-kColumns, 1, 1);
      return;
    case keycode::kEsc:
      term.editor_active = 0;
      pc::set_activity(nullptr);
      term.live_send = 0;
      term.status_on = 1;
      clear_rows(0, 12, 0);
      draw_screen();
      return;
    case keycode::kCtrlT:
      time_text();
      ed_insert_text(term.time_buf);
      return;
    default:
      if (key >= keycode::kAlt1 && key <= keycode::kAlt9) {
        const uint8_t* text = term.shorty[key - keycode::kAlt1];
        char copy[tt::kShortyBytes + 1];
        std::memcpy(copy, text, tt::kShortyBytes);
        // A stored text may fill all its bytes without a terminator, so the copy adds one.
        copy[tt::kShortyBytes] = 0;
        ed_insert_text(copy);
        return;
      }
      if (key < 256) {
        ed_insert(uint8_t(key));
        ed_move(1, 0, 1);
      }
      return;
  }
}

void ed_send_next() {
  int16_t& x = term.send_x;
  int16_t& y = term.send_y;
  // At most one character leaves per call, and none while the transmitter is busy or the send
  // position has caught up with the cursor.
  if ((x == term.ed_x && y == term.ed_y) || sig_tx_pending() != sigport::kTxIdle) return;
  // Past column 79 of the last line the buffer is exhausted.
  if (x > kColumns - 1 || y > kLines - 1 || x < 0 || y < 0) return;
  uint8_t c = cell(x, y);
  if (c != 0) {
    tx_char(c == kLineEnd ? 13 : c);
    ++x;
    if (x > kColumns - 1 && y < kLines - 1) {
      x = 0;
      ++y;
    }
    return;
  }
  // An empty cell ends the line without sending anything. On the last line the column is kept, so
  // text typed there later still goes out.
  ++y;
  if (y < kLines)
    x = 0;
  else
    y = kLines - 1;
}

void ed_send_all() {
  term.editor_sending = 1;
  if (term.status_on) show_edit_send(1);
  for (int y = 0; y < kLines && term.tx_mode; ++y) {
    for (int x = 0; x < kColumns && term.tx_mode; ++x) {
      uint8_t c = cell(x, y);
      if (c == 0) break;
      // Keys are taken during the run so that F10 can stop it; any other key read here is
      // discarded.
      uint16_t key = poll_key();
      if (key == keycode::kF10) {
        set_tx_mode(0);
        term.editor_sending = 0;
        if (term.status_on) show_edit_send(0);
        return;
      }
      tx_char(c == kLineEnd ? 13 : c);
    }
  }
  term.editor_sending = 0;
  if (term.status_on) show_edit_send(0);
}

void ed_load() {
  if (!ask_name("Editor Text laden: ", term.edf_name)) return;
  errno = 0;
  pc::File* f = pc::fopen(term.edf_name, "rb");
  if (!f) {
    show_error(term.edf_name, errno);
    return;
  }
  size_t got = pc::fread(term.editor_text, 1, kBytes, f);
  if (got < size_t(kBytes)) {
    // errno was cleared before the open, so zero here means the file simply ended early. The bytes
    // that did arrive stay in the grid, with the old text after them.
    if (errno != 0) {
      show_error(term.edf_name, errno);
    } else {
      char text[tt::kNameBytes + 48];
      std::snprintf(text, sizeof text, "%s: only %zu of %d bytes", term.edf_name, got, kBytes);
      show_error(text, 0);
    }
  }
  pc::fclose(f);
  term.ed_x = term.ed_y = 0;
  if (term.status_on) show_editor();
}

void ed_save() {
  if (!ask_name("Editor Text speichern: ", term.edf_name)) return;
  errno = 0;
  pc::File* f = pc::fopen(term.edf_name, "wb");
  if (!f) {
    show_error(term.edf_name, errno);
    return;
  }
  size_t put = pc::fwrite(term.editor_text, 1, kBytes, f);
  // A short write that left errno at zero is reported as an I/O error, so it never shows up with
  // code 0.
  if (put < size_t(kBytes)) show_error(term.edf_name, errno ? errno : EIO);
  pc::fclose(f);
}
