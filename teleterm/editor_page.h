// The editor's page on rows 0..12: its twelve lines of 80 bytes, the
// header with the cursor position on row 12, and the cursor.
#pragma once

#include <cstdint>

namespace edit {
inline constexpr int kLines = 12;
inline constexpr int kColumns = 80;
inline constexpr int kBytes = kLines * kColumns;  // also the EDF file size
inline constexpr uint8_t kLineEnd = 10;
inline constexpr uint8_t kEmptyCellGlyph = 0xB1;
}  // namespace edit

void ed_redraw();
void ed_header();
void ed_cursor(int show);
// Line y as it is stored, up to its first empty cell.
void ed_draw_line(int y);
void ed_blank_cell(int x, int y);
