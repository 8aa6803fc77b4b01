// Disk transfer (F7: receive log or send file, by the mode) and the printer
// switch (Shift-F7).
#pragma once

#include <cstdint>

void xfer_toggle();
// Transmit mode, file_active: sends the file; returns at its end or when
// the transfer was stopped.
void send_file();
void printer_toggle();
// Writes `count` bytes of the receive log to its file. When the write fails
// or comes up short (disk full, file gone) the log is closed, "Disk OFF"
// shown and the operator told with the file name and the reason; returns
// false then. What reached the disk before stays there.
bool xfer_write_log(const uint8_t* bytes, unsigned count);
