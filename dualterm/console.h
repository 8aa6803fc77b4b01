// The operator's side of the foreground: the BIOS keyboard, the stop keys
// and the status messages. A status message abandons whatever action
// raised it and carries on in the main loop: show_status returns
// `Flow::abandoned`, which every caller passes up to the main pass.
#pragma once

#include <cstdint>

#include "dualterm/flow.h"

// BIOS keyboard: a waiting key without taking it (a wait point when there is
// none), and a blocking read.
bool key_poll(uint16_t& key);
uint16_t key_read();
// End (either key) or Esc: the keys that abandon a sending.
bool is_stop_key(uint16_t key);
// A stop key anywhere in the BIOS keyboard buffer, without taking any key.
bool stop_key_waiting();
// Shows the message and returns `Flow::abandoned`, for
// `return show_status(...)`.
Flow show_status(const char* message16);
