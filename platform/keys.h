// Key names shared by the key script and the terminal front end: each name
// gives the BIOS key word (scan code << 8 | character, as INT 16h function 00h
// returns it on a PC keyboard) and the shift flags held while it is pressed.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace pc {

struct KeyStroke {
  uint16_t key_word = 0;
  uint8_t shift_bits = 0;  // bits of 0040:0017 (shift::...)
};

// A key name of the script (F1, S-F1, C-Left, A-1, Enter, C-T, Space, ...);
// nullopt for an unknown name. Case matters for the letter of C-x and A-x
// only in that both cases are accepted.
std::optional<KeyStroke> key_by_name(std::string_view name);

// The key typed for one code page 437 character (letters, digits and
// punctuation with their US-layout scan codes; others with scan code 0, as
// Alt + keypad digits give them).
KeyStroke key_for_char(uint8_t cp437);

// The key a PC keyboard gives for `key` while the shift flags `held` are
// down as well, as the BIOS translates it: Alt before Ctrl before Shift
// (F1 with Shift is Shift-F1, Left with Ctrl is Ctrl-Left, a with Shift is
// A, 1 with Shift is !). A key with no such combination stays as it is.
// The flags of the result are the key's own and `held`.
KeyStroke with_shift_state(KeyStroke key, uint8_t held);

// Every key name, for tables and help texts.
const std::vector<std::string_view>& key_names();

// The 16-bit key code the programs derive from a BIOS key word: a character
// of 0x20 or above as itself, a control character as 0x200 + code, a key with
// character 0 as 0x100 + scan code.
uint16_t key_code(uint16_t key_word);

}  // namespace pc
