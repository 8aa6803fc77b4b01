// The one-line input on rows 8..12, over the status screen, for file names,
// numbers and the stored texts.
#pragma once

// buffer holds the current value, receives the new one and must hold
// max_len + 1 bytes. An empty result (first byte 0) means the dialogue was
// cancelled. The idle LTRS of transmit go on meanwhile.
void prompt_line(const char* prompt, char* buffer, int max_len);
