// The operator's side of the disk transfer: F7 opens it (a receive log in
// receive mode, a file to send in transmit) and closes it, the main loop
// sends the file, Shift-F7 switches the printer.
#pragma once

void xfer_toggle();
// Transmit mode, file_active: sends the file, calling between_frames while
// the driver is busy (the main loop's keys); returns at the file's end or
// when the transfer was stopped.
void send_file(void (*between_frames)());
void printer_toggle();
