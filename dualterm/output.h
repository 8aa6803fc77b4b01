// The one output path of every received and typed character (text page,
// printer, write file) and the receive ring into it, the printer switch,
// the write file (Alt-F3), the read file sent as if typed (Alt-F7), and the
// file-name editor on the status screen. One file is open at a time.
#pragma once

#include <cstdint>
#include <string>

#include "dualterm/flow.h"

// Abandoned when the write file fills the disk (closed, DISK FULL shown).
Flow emit_char(uint8_t c);
// The key that ends a wait for the operator (a prompt, an editor, END, a
// paused file). Received characters keep going out to the page, printer
// and write file meanwhile: the ring holds only 256 of them. Abandoned,
// with no key taken, when the write file fills the disk meanwhile.
Flow prompt_key(uint16_t& key);
// A character waits in the receive ring (receive only).
bool received_waiting();
// One, or every, character waiting in the receive ring to `emit_char`.
Flow take_received();
Flow drain_received();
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
