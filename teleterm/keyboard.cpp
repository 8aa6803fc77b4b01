/*
 * Polls the keyboard without waiting, passing pc::idle to the shared reader.
 */
#include "teleterm/keyboard.h"

#include "common/keyboard.h"
#include "platform/pc.h"

uint16_t poll_key() { return kbd_poll(KbdCompare::word, pc::idle); }
