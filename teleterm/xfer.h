// Disk transfer (F7: receive log or send file, by the mode) and the printer
// switch (Shift-F7).
#pragma once

void xfer_toggle();
// Transmit mode, file_active: sends the file; returns at its end or when
// the transfer was stopped.
void send_file();
void printer_toggle();
