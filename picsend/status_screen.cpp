/*
 * Draws the sender's settings boxes, status row, input line and fatal message, taking the values
 * from the shared state in ps. The setting boxes go through box, which also blanks the status row,
 * so a status text has to be shown after the boxes are drawn. The input line uses that same row
 * and polls the keyboard until Enter.
 */
#include "picsend/status_screen.h"

#include <cstdio>
#include <cstring>

#include "common/keyboard.h"
#include "common/screen.h"
#include "picsend/send_state.h"
#include "picsend/send_state.h"
#include "picsend/tone_driver.h"
#include "platform/pc.h"

using namespace psscr;

namespace {

uint8_t attr(int role) { return uint8_t(scr_attr[role]); }

void box(int row, int col, uint8_t attribute, const char* text) {
  scr_frame(row, col, kBoxWidth, kBoxHeight);
  scr_puts_at_cursor(row + 1, col + 1, attribute, text);
  show_status("");
}

}  // namespace

uint16_t poll_key(KeyWait wait) {
  return kbd_poll(KbdCompare::low_byte, wait == KeyWait::input ? pc::idle_for_input : pc::idle);
}

void show_state(int on_air) {
  if (on_air)
    box(3, 3, uint8_t(attr(2) | attr(5)), "       ON AIR       ");
  else
    box(3, 3, attr(0), "      STANDBY       ");
}

void show_speed() {
  std::snprintf(ps.msg_buf, sizeof ps.msg_buf, "      %3d rpm       ", psend::kDrumSpeeds[ps.speed_index]);
  box(3, 29, attr(2), ps.msg_buf);
}

// The mask goes to the tone driver before the box is drawn, so calling this applies the setting as
// well as showing it.
void show_invert() {
  tone_set_invert(uint8_t(ps.invert_mask));
  box(3, 55, attr(2), ps.invert_mask ? "       REVERS       " : "       NORMAL       ");
}

// The fixed width of %3d lets a short number cover a longer one: 5 after 120 leaves no old digit
// behind.
void show_start() {
  std::snprintf(ps.msg_buf, sizeof ps.msg_buf, " start-freq.:  %3d", ps.start_modulation);
  box(7, 3, attr(2), ps.msg_buf);
}

void show_stop() {
  std::snprintf(ps.msg_buf, sizeof ps.msg_buf, "   stop-freq.: %3d ", ps.stop_modulation);
  box(7, 29, attr(2), ps.msg_buf);
}

void show_mirror() {
  if (ps.mirror)
    box(7, 55, attr(2), "     MIRROR  ON     ");
  else
    box(7, 55, attr(0), "     MIRROR OFF     ");
}

// A text of 10 gets (78 - 10) / 2 - 1 = 33 dashes on either side, and 33 + 1 + 10 + 1 + 33 = 78.
// An empty text blanks the row.
void show_status(const char* text) {
  char line[kStatusWidth + 1];
  const int len = int(std::strlen(text));
  if (len == 0) {
    std::memset(line, ' ', kStatusWidth);
    line[kStatusWidth] = 0;
    scr_puts_at(kStatusRow, 1, attr(0), line);
    return;
  }
  // At the limit of 76 the dash count is 0 and the two spaces fill the row exactly.
  const int shown = len > kStatusTextMax ? kStatusTextMax : len;
  const int n = (kStatusWidth - shown) / 2 - 1;
  int pos = 0;
  for (int i = 0; i < n; ++i) line[pos++] = '-';
  line[pos++] = ' ';
  std::memcpy(line + pos, text, size_t(shown));
  pos += shown;
  line[pos++] = ' ';
  for (int i = 0; i < n; ++i) line[pos++] = '-';
  // An odd length loses half a dash to the division: 11 gives 32 + 1 + 11 + 1 + 32 = 77, so one
  // more is added.
  if (pos < kStatusWidth) line[pos++] = '-';
  line[pos] = 0;
  scr_puts_at(kStatusRow, 1, attr(2), line);
}

void edit_field(const char* prompt, char* text, int max_len) {
  const int col = int(std::strlen(prompt)) + 1;
  scr_puts_at(kStatusRow, 1, attr(0), prompt);
  scr_puts_at_cursor(kStatusRow, col, attr(0), text);
  for (;;) {
    const uint16_t k = poll_key();
    if (k == 0) continue;
    if (k == key::kEnter) return;
    int len = int(std::strlen(text));
    if (k == key::kBackspace) {
      if (len == 0) continue;
      text[--len] = 0;
      // The redrawn text is one shorter and would leave the deleted character standing.
      scr_puts_at(kStatusRow, col + len, attr(0), " ");
      scr_puts_at_cursor(kStatusRow, col, attr(0), text);
    } else if (k < 256) {
      // A full field drops the key, so the terminator lands at text[max_len] at the latest.
      if (len >= max_len) continue;
      text[len] = char(k);
      text[len + 1] = 0;
      scr_puts_at_cursor(kStatusRow, col, attr(0), text);
    }
  }
}

void fatal_error(const char* text, int error_number) {
  char message[psend::kNameBytes + 80];
  if (error_number == 0)
    std::snprintf(message, sizeof message, "%s", text);
  else
    std::snprintf(message, sizeof message, "%s: %s", text, std::strerror(error_number));
  // Cuts a long message to the row width, which also keeps the centring column at 1 or more.
  message[kStatusWidth] = 0;
  scr_puts_at(kErrorRow, (kStatusWidth - int(std::strlen(message))) / 2 + 1, attr(1), message);
  pc::show_message(message);
  scr_puts_at(kStatusRow, 2, attr(0), "premi un tasto.........");
  snd_beep3();
  pc::dos_getch();
  shutdown();
  pc::dos_exit(1);
}
