// The viewer's shell: command line, start-up, the key loop with its three
// key tables, the error path and the exit with the summary line.
#pragma once

#include <cstdint>

// How a poll that finds no key spends its time: the key loop waits (lets
// the machine run to its next event); a drawing only lets the time of its
// block pass, so that drawing is not stretched to the next scripted event.
enum class KeyPoll { waiting, drawing };

// 0 when no key is waiting, else the key code; stores the shift flags read
// right after the key in vw.shift_state.
uint16_t read_key(KeyPoll poll = KeyPoll::waiting);

// Closes the picture file, restores the text screen when graphics is up,
// prints the message (with ": " and the error text when errnum is not 0)
// and ends with exit code 1.
[[noreturn]] void fatal(const char* message, int errnum);

// Runs one key code through tables A, B and C; true for an exit key (F10
// sets `start_menu`).
bool dispatch_key(uint16_t code, uint16_t shift_state, bool& start_menu);

// The summary line for a header: "%4d x %4d  %4d rpm  %s, %02d.%02d.%d  %02d:%02d:%02d\n".
void format_summary(char* out, int room, int width, int height, int rpm, int32_t recv_time);

int picview_main(int argc, char** argv);
