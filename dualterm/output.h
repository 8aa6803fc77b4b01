// The one output path of every received and typed character (text page,
// printer, write file), the printer switch, the write file (Alt-F3), the
// read file sent as if typed (Alt-F7), and the file-name editor on the
// status screen. One file is open at a time.
#pragma once

#include <cstdint>
#include <string>

#include "dualterm/flow.h"

// Abandoned when the write file fills the disk (closed, DISK FULL shown).
Flow emit_char(uint8_t c);
void toggle_printer();
// Both end in a status message: the file opened or closed, or why not.
Flow toggle_write_file();
Flow start_read_file();
// The next byte of the read file; abandoned (the file closed and F7-CLOSE
// shown) at its end. A lone LF of a host text file counts as CR, the LF of
// CR LF is dropped.
Flow read_file_byte(uint8_t& c);
// End or Esc in `last_key` ends the sending; a space pauses it until Enter.
Flow check_send_keys();
void close_file();
Flow name_editor(int field);
// The host path of the 14 name cells: drive and 8.3 name, blanks at the end
// of the base name and the extension dropped.
std::string parse_file_name(const uint8_t cells[14]);
