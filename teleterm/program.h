// The program as a whole: its orderly end, the fatal error, and the reset
// of all its state (tests run several start-ups in one process).
#pragma once

// Ends the transfer, stops the driver, silences the tone, clears the screen.
void shutdown();
// The error box (show_error), then shutdown and exit code 1.
[[noreturn]] void fatal_error(const char* text, int err);
// term and the driver's record back to their start values.
void teleterm_reset();
