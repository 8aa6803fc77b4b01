// The open disk transfer (the receive log, or a file being sent) and the
// printer: where the received characters go besides the screen.
#pragma once

#include <cstdint>

// To the receive log (receive mode, a transfer open) and the printer (on).
void log_char(uint8_t c);
void printer_char(uint8_t c);
// Writes `count` bytes of the receive log to its file. When the write fails
// or comes up short (disk full, file gone) the log is closed, "Disk OFF"
// shown and the operator told with the file name and the reason; returns
// false then. What reached the disk before stays there.
bool xfer_write_log(const uint8_t* bytes, unsigned count);
// Ends the open disk transfer, writing a receive log's buffered bytes.
void xfer_stop();
// Closes the transfer's file as it is, buffered bytes dropped.
void xfer_close();
// The error box with the transfer's file name and the reason in errno; an
// open editor gets its page back.
void xfer_report_error();
