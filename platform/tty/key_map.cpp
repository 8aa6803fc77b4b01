/*
 * Turns curses input into PC keystrokes by building a key name such as "S-F2" and looking it up,
 * while plain characters are converted directly. The constructor fills the table from curses codes
 * to names. translate() handles one key at a time; after the chord prefix it hands each key to
 * finish_chord(), which collects modifiers in the member flags until a key completes or cancels
 * the chord. The object therefore carries state from one call to the next.
 */
#include "platform/tty/key_map.h"

#include <curses.h>

#include <cctype>

namespace pc::tty {

namespace {

std::optional<KeyStroke> by_name(const std::string& name) { return key_by_name(name); }

}  // namespace

// Curses must be started before this runs, since tigetstr and key_defined depend on the current
// terminal's description.
KeyMap::KeyMap() {
  // Modified function keys come as plain KEY_F(n): Shift +12, Ctrl +24, Alt +48.
  for (int n = 1; n <= 10; ++n) {
    add_code(KEY_F(n), "F" + std::to_string(n));
    // Shift-F2, for example, arrives as KEY_F(14) and is stored as "S-F2".
    add_code(KEY_F(n + 12), "S-F" + std::to_string(n));
    add_code(KEY_F(n + 24), "C-F" + std::to_string(n));
    add_code(KEY_F(n + 48), "A-F" + std::to_string(n));
  }
  const std::pair<int, const char*> plain[] = {
      {KEY_UP, "Up"},          {KEY_DOWN, "Down"},     {KEY_LEFT, "Left"},      {KEY_RIGHT, "Right"},
      {KEY_SR, "S-Up"},        {KEY_SF, "S-Down"},     {KEY_SLEFT, "S-Left"},   {KEY_SRIGHT, "S-Right"},
      {KEY_HOME, "Home"},      {KEY_END, "End"},       {KEY_PPAGE, "PgUp"},     {KEY_NPAGE, "PgDn"},
      {KEY_IC, "Ins"},         {KEY_DC, "Del"},        {KEY_SHOME, "S-Home"},   {KEY_SEND, "S-End"},
      {KEY_SIC, "S-Ins"},      {KEY_SDC, "S-Del"},     {KEY_BACKSPACE, "Bksp"}, {KEY_ENTER, "Enter"},
      {KEY_BTAB, "S-Tab"},     {KEY_A1, "Home"},       {KEY_A3, "PgUp"},        {KEY_C1, "End"},
      {KEY_C3, "PgDn"},
  };
  for (const auto& [code, name] : plain) add_code(code, name);
  // Ctrl- and Alt-cursor keys exist only as extended terminfo names whose
  // codes are given out at run time.
  const std::pair<const char*, const char*> extended[] = {
      {"kUP5", "C-Up"},   {"kDN5", "C-Down"}, {"kLFT5", "C-Left"}, {"kRIT5", "C-Right"}, {"kHOM5", "C-Home"},
      {"kEND5", "C-End"}, {"kPRV5", "C-PgUp"}, {"kNXT5", "C-PgDn"}, {"kDC5", "C-Del"},   {"kIC5", "C-Ins"},
      {"kUP3", "A-Up"},   {"kDN3", "A-Down"}, {"kLFT3", "A-Left"}, {"kRIT3", "A-Right"},
  };
  for (const auto& [cap, name] : extended) {
    const char* seq = tigetstr(const_cast<char*>(cap));
    // tigetstr returns null for a capability the terminal lacks and -1 for a name that is no
    // string capability; key_defined then gives a positive code only if the sequence is bound to a
    // key.
    if (seq && seq != reinterpret_cast<char*>(-1)) {
      int code = key_defined(seq);
      if (code > 0) add_code(code, name);
    }
  }
}

void KeyMap::add_code(int code, std::string_view name) { names_[code] = std::string(name); }

std::optional<KeyStroke> KeyMap::translate(TermKey key, bool alt) {
  if (chord_) return finish_chord(key);
  if (!key.is_code && key.value == kChordPrefix && !alt) {
    chord_ = true;
    // The flags are cleared here and not when a chord ends, so they mean something only while
    // chord_ is set.
    shift_ = ctrl_ = alt_ = function_ = false;
    return std::nullopt;
  }
  if (key.is_code) {
    auto it = names_.find(key.value);
    if (it == names_.end()) return std::nullopt;
    // Alt is added only to names without a modifier: "Up" becomes "A-Up", while "S-Up" is looked
    // up as it is.
    return by_name((alt && it->second.find('-') == std::string::npos ? "A-" : "") + it->second);
  }
  int c = key.value;
  if (c == 127) c = 8;  // terminals send DEL for Backspace
  // Alt with a character other than a letter or digit falls through and is translated as the bare
  // character.
  if (alt && c < 128 && std::isalnum(c)) return by_name(std::string("A-") + char(c));
  if (c >= 0 && c < 256) return key_for_char(uint8_t(c));
  return std::nullopt;
}

// Results that pass through done() end the chord, with or without a keystroke; a plain return of
// nullopt leaves it open for the next key.
std::optional<KeyStroke> KeyMap::finish_chord(TermKey key) {
  auto done = [this](std::optional<KeyStroke> k) {
    chord_ = false;
    return k;
  };
  std::string mods = std::string(shift_ ? "S-" : "") + (ctrl_ ? "C-" : "") + (alt_ ? "A-" : "");
  if (key.is_code) {
    auto it = names_.find(key.value);
    if (it == names_.end()) return done(std::nullopt);
    return done(by_name(mods + it->second));
  }
  int c = key.value;
  if (c == 27) return done(std::nullopt);
  if (c == kChordPrefix) return done(key_for_char(uint8_t(c)));
  if (c < 128 && std::isdigit(c)) {
    // After "a", a digit means Alt with that digit, so "a 3" gives "A-3"; an "f" typed in between
    // selects the function key, so "a f 7" gives "A-F7".
    if (alt_ && !function_) return done(by_name(std::string("A-") + char(c)));
    // The digit 0 stands for F10, so "s 0" gives "S-F10".
    return done(by_name(mods + "F" + std::to_string(c == '0' ? 10 : c - '0')));
  }
  switch (std::tolower(c)) {
    // Modifiers toggle, so typing the same letter again takes the modifier back.
    case 's': shift_ = !shift_; return std::nullopt;
    case 'c': ctrl_ = !ctrl_; return std::nullopt;
    case 'a': alt_ = !alt_; return std::nullopt;
    case 'f': function_ = true; return std::nullopt;
    case 'h': return done(by_name(mods + "Home"));
    case 'e': return done(by_name(mods + "End"));
    case 'u': return done(by_name(mods + "PgUp"));
    case 'd': return done(by_name(mods + "PgDn"));
    case 'i': return done(by_name(mods + "Ins"));
    case 'x': return done(by_name(mods + "Del"));
  }
  // A letter the switch has not taken needs Ctrl or Alt: "c b" gives "C-B", but "b" alone or after
  // "s" ends the chord without a key.
  if (c < 128 && std::isalpha(c) && (ctrl_ || alt_)) return done(by_name(mods + char(std::toupper(c))));
  return done(std::nullopt);
}

// After "s" and "c" this reads "Ctrl-] Shift Ctrl ...", in this fixed order whichever was typed
// first.
std::string KeyMap::chord_text() const {
  return std::string("Ctrl-] ") + (shift_ ? "Shift " : "") + (ctrl_ ? "Ctrl " : "") + (alt_ ? "Alt " : "") + "...";
}

// The chord list repeats the bindings in finish_chord(), so a change there has to be made here
// too.
const char* KeyMap::help() {
  return "Keys in the terminal\n"
         "  Function keys, Shift/Ctrl with F1..F10, arrows, Home, End, PgUp, PgDn, Ins, Del,\n"
         "  Ctrl-arrows, Ctrl-Home, Esc, Enter, Backspace, Tab and Ctrl letters work as on the PC\n"
         "  where the terminal sends them (xterm and tmux do). Alt-1..Alt-9 and Alt letters\n"
         "  work where the terminal sends Esc before the key (the usual Meta setting).\n"
         "\n"
         "Chords for keys a terminal cannot send: press Ctrl-], then\n"
         "  s, c, a      add Shift, Ctrl, Alt (any order, before the key)\n"
         "  1..9, 0      F1..F9, F10 with those modifiers    (Ctrl-] s 2 = Shift-F2)\n"
         "  a 1..a 9     Alt-1..Alt-9                         (Ctrl-] a 3 = Alt-3)\n"
         "  f 1..f 0     F1..F10 also with Alt                (Ctrl-] a f 7 = Alt-F7)\n"
         "  h e u d i x  Home End PgUp PgDn Ins Del with them (Ctrl-] c h = Ctrl-Home)\n"
         "  arrow keys   arrows with them                     (Ctrl-] c Left = Ctrl-Left)\n"
         "  c LETTER     Ctrl letter;  a LETTER  Alt letter\n"
         "  Ctrl-]       Ctrl-] itself;  Esc  cancels the chord\n"
         "A lone Esc reaches the program after 25 ms.\n";
}

}  // namespace pc::tty
