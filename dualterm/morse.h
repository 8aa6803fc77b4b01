// The foreground of MORSE: typed characters into the send queue as
// patterns, the speed and sidetone prompts, KEY / PTT and KEYER / WABBLER.
// The tick's side is morse_modem; this header brings it along, so that one
// include gives the whole mode.
#pragma once

#include <cstdint>

#include "dualterm/flow.h"
#include "dualterm/morse_modem.h"

Flow morse_type_char(uint8_t c);
Flow speed_prompt();
void toggle_key_mode();
void toggle_keyer_mode();
Flow sidetone_prompt();
