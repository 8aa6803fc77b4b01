// Text editor: 12 lines of 80 bytes on screen rows 0..11 with a header on
// row 12, sent as a whole (Shift-F9) or live as it is typed, and stored as
// 960-byte ".EDF" files.
#pragma once

#include <cstdint>

namespace edit {
inline constexpr int kLines = 12;
inline constexpr int kColumns = 80;
inline constexpr int kBytes = kLines * kColumns;  // also the EDF file size
inline constexpr uint8_t kLineEnd = 10;
inline constexpr uint8_t kEmptyCellGlyph = 0xB1;
}  // namespace edit

extern int16_t send_x;
extern int16_t send_y;

void ed_open();
void ed_redraw();
void ed_header();
void ed_cursor(int show);
void ed_move(int dx, int dy, int force);
void ed_insert(uint8_t c);
void ed_delete();
void ed_insert_text(const char* text);
void ed_key(uint16_t key);
void ed_send_next();
void ed_send_all();
void ed_load();
void ed_save();
