// Text editor: 12 lines of 80 bytes on screen rows 0..11 with a header on
// row 12, sent as a whole (Shift-F9) or live as it is typed, and stored as
// 960-byte ".EDF" files.
#pragma once

#include <cstdint>

#include "teleterm/editor_page.h"

void ed_open();
void ed_move(int dx, int dy, int force);
void ed_insert(uint8_t c);
void ed_delete();
void ed_insert_text(const char* text);
void ed_key(uint16_t key);
void ed_send_next();
void ed_send_all();
void ed_load();
void ed_save();
