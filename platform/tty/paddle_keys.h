// The two terminal keys that work the Morse paddle (--paddle-keys DOT,DASH):
// F1..F12 by name, or one printable character. A terminal reports presses
// only, so the front end closes a contact for a hold time per press
// (PaddleHold) and auto-repeat keeps it closed while the key is held.
#pragma once

#include <optional>
#include <string>

#include "platform/tty/key_map.h"

namespace pc::tty {

struct PaddleKeys {
  TermKey dot, dash;
};

// Parses "DOT,DASH"; on a bad name returns nothing and says why in `error`.
std::optional<PaddleKeys> parse_paddle_keys(const std::string& text, std::string& error);

inline bool same_key(TermKey a, TermKey b) { return a.is_code == b.is_code && a.value == b.value; }

}  // namespace pc::tty
