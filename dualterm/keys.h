// Start-up, the main loop, the key dispatch, the mode cycle, the status
// messages and the orderly exit. A status message abandons whatever action
// raised it and carries on in the main loop: show_status returns
// `Flow::abandoned`, which every caller passes up to the main pass.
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
void set_receive();
void set_transmit();
void toggle_direction();
// Shows the message and returns `Flow::abandoned`, for
// `return show_status(...)`.
Flow show_status(const char* message16);
[[noreturn]] void program_exit();

// BIOS keyboard: a waiting key without taking it (a wait point when there is
// none), and a blocking read.
bool key_poll(uint16_t& key);
uint16_t key_read();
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
