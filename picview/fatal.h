// The viewer's one error routine, and the picture file that every ending
// closes.
#pragma once

// Closes the picture file when it is open.
void close_picture();

// Closes the picture file, restores the text screen when graphics is up,
// prints the message (with ": " and the error text when errnum is not 0)
// and ends with exit code 1.
[[noreturn]] void fatal(const char* message, int errnum);
