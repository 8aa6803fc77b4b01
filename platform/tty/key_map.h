// Terminal keys to PC keys. Curses reports function and cursor keys with
// modifiers as key codes (some only under extended terminfo names, found at
// run time); Alt arrives as Esc followed at once by the key. Keys a terminal
// cannot send are reached through a chord: Ctrl-] then modifiers and a key.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/keys.h"

namespace pc::tty {

// One key as curses delivered it: a key code (KEY_...) or a character.
struct TermKey {
  bool is_code = false;
  int value = 0;
};

// The chord prefix, Ctrl-] (0x1D).
inline constexpr int kChordPrefix = 0x1D;

class KeyMap {
 public:
  // Names for curses key codes; `extended` maps run-time codes of extended
  // terminfo names (kUP5 ...) to key names.
  KeyMap();
  void add_code(int code, std::string_view name);

  // Translates one key. `alt` is set when the key followed an Esc at once.
  // Returns nothing while a chord is being typed, or for keys without a PC
  // equivalent.
  std::optional<KeyStroke> translate(TermKey key, bool alt);

  // True between Ctrl-] and the key that completes the chord.
  bool in_chord() const { return chord_; }
  // The modifiers typed so far in a chord, as text for the status line.
  std::string chord_text() const;

  // The help text listing the chord keys and terminal notes.
  static const char* help();

 private:
  std::optional<KeyStroke> finish_chord(TermKey key);
  std::map<int, std::string> names_;
  bool chord_ = false;
  bool shift_ = false, ctrl_ = false, alt_ = false, function_ = false;
};

}  // namespace pc::tty
