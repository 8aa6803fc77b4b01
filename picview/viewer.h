// The viewer's shell: command line, start-up, the key loop with its three
// key tables and the exit with the summary line.
#pragma once

#include <cstdint>

// Runs one key code through tables A, B and C; true for an exit key (F10
// sets `start_menu`).
bool dispatch_key(uint16_t code, uint16_t shift_state, bool& start_menu);

// The summary line for a header: "%4d x %4d  %4d rpm  %s, %02d.%02d.%d  %02d:%02d:%02d\n".
void format_summary(char* out, int room, int width, int height, int rpm, int32_t recv_time);

int picview_main(int argc, char** argv);
