// The error box every module uses: the message on row 9 and the prompt for
// CR on row 11 over the status screen, three beeps, then a wait for a key.
#pragma once

// With err nonzero the system's text for errno follows ": ". Leaves the
// status screen drawn (program.h has the fatal form).
void show_error(const char* text, int err);
