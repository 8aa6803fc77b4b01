// Start-up, the main loop, the key dispatch, the mode cycle, the status
// messages and the orderly exit. A status message abandons whatever action
// raised it and carries on in the main loop: show_status throws
// MainLoopReturn, which only the main loop catches.
#pragma once

#include <cstdint>

struct MainLoopReturn {};

// Start-up from the command-line tail (length byte first, as DOS gives it).
void dualterm_start(const uint8_t tail[128]);
// The tail DOS would build from the program's arguments.
void build_command_tail(int argc, char** argv, uint8_t tail[128]);
[[noreturn]] void main_loop();
// One pass of the main loop (tests drive it directly).
void main_pass();
void dispatch_key(uint16_t key);
void typed_char(uint8_t c);
void next_mode();
void set_receive();
void set_transmit();
void toggle_direction();
[[noreturn]] void show_status(const char* message16);
[[noreturn]] void return_to_main_loop();
[[noreturn]] void program_exit();

// BIOS keyboard: a waiting key without taking it (a wait point when there is
// none), and a blocking read.
bool key_poll(uint16_t& key);
uint16_t key_read();
// The key that ends a wait for the operator (a prompt, an editor, END, a
// paused file). Received characters keep going out to the page, printer
// and write file meanwhile: the ring holds only 256 of them.
uint16_t prompt_key();
// One, or every, character waiting in the receive ring to `emit_char`
// (receive only).
bool take_received();
void drain_received();
