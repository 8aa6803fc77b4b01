// The keyboard as the programs read it. The BIOS keeps the key buffer's
// head and tail offsets at 0040:001A and 0040:001C: equal, no key waits.
// INT 16h function 00h takes the key (AL character, AH scan code), 01h
// looks at it and leaves it (zero flag set: none).
#pragma once

#include <cstdint>

// How a program compares head and tail: as words, or by their low bytes
// only. The buffer's offsets are below 100h, so both find the same keys;
// the programs differ in the memory reads they make.
enum class KbdCompare { word, low_byte };

// Whether a key waits in the buffer; takes nothing.
bool kbd_waiting(KbdCompare compare);

// One keyboard poll of the programs' main loops: with no key waiting runs
// `when_empty` (their wait point: pc::idle, pc::idle_for_input, a step of
// work) and returns 0; else takes the key and returns its program code: a
// character from 20h as itself, a control character as 200h + code, an
// extended key (character 0) as 100h + scan code.
uint16_t kbd_poll(KbdCompare compare, void (*when_empty)());

// INT 16h 00h: the next key word (scan code << 8 | character); a wait point
// while none waits.
uint16_t kbd_read();

// INT 16h 01h: the waiting key word in `key`, left in the buffer; false
// when none waits.
bool kbd_peek(uint16_t& key);
