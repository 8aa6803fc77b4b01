/*
 * Paints the editor page directly from term.editor_text, where a zero byte marks an empty cell, so
 * whoever changes a cell must also have it drawn. A full redraw clears the rows, draws lines and
 * header, and puts the cursor on last, since drawing its line afterwards would cover it.
 */
#include "teleterm/editor_page.h"

#include <cstdio>
#include <cstring>

#include "common/screen.h"
#include "teleterm/status_panel.h"
#include "teleterm/term_state.h"

using namespace edit;

namespace {
uint8_t& cell(int x, int y) { return term.editor_text[y][x]; }

int line_length(int y) {
  const uint8_t* line = term.editor_text[y];
  int n = 0;
  while (n < kColumns && line[n] != 0) ++n;
  return n;
}
}  // namespace

void ed_draw_line(int y) {
  char text[kColumns + 1];
  int n = line_length(y);
  std::memcpy(text, term.editor_text[y], size_t(n));
  text[n] = 0;
  scr_puts_at(uint8_t(y), 0, attr_normal(), text);
}

void ed_blank_cell(int x, int y) { scr_putc_at(uint8_t(y), uint8_t(x), attr_normal(), ' '); }

void ed_redraw() {
  clear_rows(0, 12, 0);
  for (int y = 0; y < kLines; ++y) ed_draw_line(y);
  ed_header();
  ed_cursor(1);
}

void ed_header() {
  char text[kColumns + 1];
  std::snprintf(text, sizeof text, "\xCD\xCD\xCD\xCD\xCD\xCD\xCD EDIT   X:%3d   Y:%3d ",
                term.ed_x + 1, term.ed_y + 1);
  size_t n = std::strlen(text);
  while (n < size_t(kColumns)) text[n++] = '\xCD';
  text[kColumns] = 0;
  scr_puts_at(12, 0, attr_high(), text);
}

void ed_cursor(int show) {
  uint8_t c = cell(term.ed_x, term.ed_y);
  uint8_t glyph = c;
  uint8_t attr = show ? uint8_t(scr_attr[3]) : attr_normal();
  // A zero has no glyph of its own: the cursor shows it as 0xB1, and hiding the cursor leaves a
  // blank.
  if (c == 0) glyph = show ? kEmptyCellGlyph : ' ';
  scr_putc_at(uint8_t(term.ed_y), uint8_t(term.ed_x), attr, glyph);
}
