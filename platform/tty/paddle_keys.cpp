/*
 * Turns the text of a two-key option into a pair of terminal keys, or into a message quoting the
 * part that failed.
 */
#include "platform/tty/paddle_keys.h"

#include <curses.h>

namespace pc::tty {

namespace {

std::optional<TermKey> key_named(const std::string& name) {
  // Tested first, so a lone F is the letter key; space, DEL and bytes from 0x80 up fail whether
  // char is signed or not.
  if (name.size() == 1 && name[0] > ' ' && name[0] < 0x7F) return TermKey{false, name[0]};
  if (name.size() >= 2 && name.size() <= 3 && (name[0] == 'F' || name[0] == 'f')) {
    int n = 0;
    for (size_t i = 1; i < name.size(); ++i) {
      if (name[i] < '0' || name[i] > '9') return std::nullopt;
      n = n * 10 + (name[i] - '0');
    }
    // F12 builds n as 1, then 12; F0 and F13 fall through to no key.
    if (n >= 1 && n <= 12) return TermKey{true, KEY_F(n)};
  }
  return std::nullopt;
}

}  // namespace

std::optional<PaddleKeys> parse_paddle_keys(const std::string& text, std::string& error) {
  size_t comma = text.find(',');
  if (comma == std::string::npos || text.find(',', comma + 1) != std::string::npos) {
    error = "'" + text + "' is not two keys DOT,DASH (e.g. F11,F12)";
    return std::nullopt;
  }
  std::string names[2] = {text.substr(0, comma), text.substr(comma + 1)};
  TermKey keys[2];
  for (int i = 0; i < 2; ++i) {
    auto key = key_named(names[i]);
    if (!key) {
      error = "'" + names[i] + "' is no key name (F1..F12 or one printable character)";
      return std::nullopt;
    }
    keys[i] = *key;
  }
  // Parsed keys are compared, not their spelling, so f5,F5 is refused too.
  if (same_key(keys[0], keys[1])) {
    error = "dot and dash need two different keys, not '" + names[0] + "' twice";
    return std::nullopt;
  }
  return PaddleKeys{keys[0], keys[1]};
}

}  // namespace pc::tty
