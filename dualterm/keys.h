// Start-up, the main loop, the key dispatch, the mode cycle and the orderly
// exit: the top of the program, over every mode.
#pragma once

#include <cstdint>

#include "dualterm/flow.h"

// Start-up from the command-line tail (length byte first, as DOS gives it).
void dualterm_start(const uint8_t tail[128]);
// The tail DOS would build from the program's arguments.
void build_command_tail(int argc, char** argv, uint8_t tail[128]);
[[noreturn]] void main_loop();
// One pass of the main loop (tests drive it directly); an abandoned action
// ends the pass.
void main_pass();
Flow dispatch_key(uint16_t key);
Flow typed_char(uint8_t c);
Flow next_mode();
[[noreturn]] void program_exit();
