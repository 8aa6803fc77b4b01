#include "platform/keys.h"

#include <array>
#include <cctype>
#include <deque>
#include <string>

#include "platform/bios.h"

namespace pc {
namespace {

// US-layout scan codes of the printable ASCII characters 0x20..0x7E (set 1,
// as the BIOS puts them in the high byte of the key word).
constexpr std::array<uint8_t, 95> kAsciiScan = {
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28,  //   ! " # $ % & '
    0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34, 0x35,  // ( ) * + , - . /
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,  // 0 1 2 3 4 5 6 7
    0x09, 0x0A, 0x27, 0x27, 0x33, 0x0D, 0x34, 0x35,  // 8 9 : ; < = > ?
    0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // @ A B C D E F G
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // H I J K L M N O
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // P Q R S T U V W
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x07, 0x0C,  // X Y Z [ \ ] ^ _
    0x29, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // ` a b c d e f g
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // h i j k l m n o
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // p q r s t u v w
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x29,        // x y z { | } ~
};

struct NamedKey {
  std::string_view name;
  uint16_t key_word;
  uint8_t shift_bits;
};

// Cursor-block keys with their plain, Shift, Ctrl and Alt key words (the
// enhanced keyboard's codes with the E0 prefix removed, as INT 16h 00h gives
// them; 0 where the BIOS delivers no key).
struct CursorKey {
  std::string_view name;
  uint16_t plain, ctrl, alt;
};
constexpr CursorKey kCursorKeys[] = {
    {"Home", 0x4700, 0x7700, 0x9700}, {"Up", 0x4800, 0x8D00, 0x9800},
    {"PgUp", 0x4900, 0x8400, 0x9900}, {"Left", 0x4B00, 0x7300, 0x9B00},
    {"Right", 0x4D00, 0x7400, 0x9D00}, {"End", 0x4F00, 0x7500, 0x9F00},
    {"Down", 0x5000, 0x9100, 0xA000}, {"PgDn", 0x5100, 0x7600, 0xA100},
    {"Ins", 0x5200, 0x9200, 0xA200}, {"Del", 0x5300, 0x9300, 0xA300},
};

std::vector<NamedKey> build_table() {
  std::vector<NamedKey> t;
  static std::deque<std::string> names;  // owns the generated names; a deque never moves them
  auto add = [&](std::string name, uint16_t word, uint8_t bits) {
    names.push_back(std::move(name));
    t.push_back({names.back(), word, bits});
  };
  for (int n = 1; n <= 10; ++n) {
    std::string f = "F";  // appended: "F" + to_string(n) trips g++ 12's false -Wrestrict
    f += std::to_string(n);
    add(f, uint16_t((0x3B + n - 1) << 8), 0);
    add("S-" + f, uint16_t((0x54 + n - 1) << 8), shift::kLeftShift);
    add("C-" + f, uint16_t((0x5E + n - 1) << 8), shift::kCtrl);
    add("A-" + f, uint16_t((0x68 + n - 1) << 8), shift::kAlt);
  }
  for (int n = 1; n <= 9; ++n) add("A-" + std::to_string(n), uint16_t((0x78 + n - 1) << 8), shift::kAlt);
  add("A-0", 0x8100, shift::kAlt);
  add("Enter", 0x1C0D, 0);
  add("Esc", 0x011B, 0);
  add("Bksp", 0x0E08, 0);
  add("Tab", 0x0F09, 0);
  add("S-Tab", 0x0F00, shift::kLeftShift);
  add("Space", 0x3920, 0);
  for (const CursorKey& k : kCursorKeys) {
    std::string n(k.name);
    add(n, k.plain, 0);
    add("S-" + n, k.plain, shift::kLeftShift);
    add("C-" + n, k.ctrl, shift::kCtrl);
    add("A-" + n, k.alt, shift::kAlt);
  }
  for (char c = 'A'; c <= 'Z'; ++c) {
    uint16_t scan = kAsciiScan[size_t(c - 0x20)];
    add(std::string("C-") + c, uint16_t(scan << 8 | (c - 0x40)), shift::kCtrl);
    add(std::string("A-") + c, uint16_t(scan << 8), shift::kAlt);
  }
  return t;
}

const std::vector<NamedKey>& table() {
  static const std::vector<NamedKey> t = build_table();
  return t;
}

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(uint8_t(a[i])) != std::tolower(uint8_t(b[i]))) return false;
  return true;
}

// One key's words without and with Shift, Ctrl and Alt (0 where the BIOS
// gives no key for the combination; INT 16h 00h drops the enhanced
// keyboard's extra Alt and Ctrl codes).
struct KeyForms {
  uint16_t plain, shift, ctrl, alt;
};

std::vector<KeyForms> build_forms() {
  std::vector<KeyForms> t;
  for (uint16_t n = 0; n < 10; ++n)
    t.push_back({uint16_t((0x3B + n) << 8), uint16_t((0x54 + n) << 8), uint16_t((0x5E + n) << 8),
                 uint16_t((0x68 + n) << 8)});
  for (const CursorKey& k : kCursorKeys) t.push_back({k.plain, k.plain, k.ctrl, k.alt});
  t.push_back({0x1C0D, 0x1C0D, 0x1C0A, 0});  // Enter
  t.push_back({0x011B, 0x011B, 0x011B, 0});  // Esc
  t.push_back({0x0E08, 0x0E08, 0x0E7F, 0});  // Backspace
  t.push_back({0x0F09, 0x0F00, 0, 0});       // Tab
  t.push_back({0x3920, 0x3920, 0x3920, 0x3920});
  auto word = [](char c) { return uint16_t(kAsciiScan[size_t(c - 0x20)] << 8 | uint8_t(c)); };
  for (char c = 'a'; c <= 'z'; ++c)
    t.push_back({word(c), word(char(c - 0x20)), uint16_t((word(c) & 0xFF00) | (c - 0x60)), uint16_t(word(c) & 0xFF00)});
  // The US layout's unshifted and shifted characters, with the few Ctrl
  // codes and the Alt codes of the top row.
  struct Pair {
    char plain, shifted;
    uint16_t ctrl, alt;
  };
  constexpr Pair kPairs[] = {
      {'1', '!', 0, 0x7800},      {'2', '@', 0x0300, 0x7900}, {'3', '#', 0, 0x7A00}, {'4', '$', 0, 0x7B00},
      {'5', '%', 0, 0x7C00},      {'6', '^', 0x071E, 0x7D00}, {'7', '&', 0, 0x7E00}, {'8', '*', 0, 0x7F00},
      {'9', '(', 0, 0x8000},      {'0', ')', 0, 0x8100},      {'-', '_', 0x0C1F, 0x8200}, {'=', '+', 0, 0x8300},
      {'[', '{', 0x1A1B, 0},      {']', '}', 0x1B1D, 0},      {'\\', '|', 0x2B1C, 0}, {';', ':', 0, 0},
      {'\'', '"', 0, 0},         {',', '<', 0, 0},           {'.', '>', 0, 0},      {'/', '?', 0, 0},
      {'`', '~', 0, 0},
  };
  for (const Pair& p : kPairs) t.push_back({word(p.plain), word(p.shifted), p.ctrl, p.alt});
  return t;
}

}  // namespace

KeyStroke with_shift_state(KeyStroke key, uint8_t held) {
  if (held == 0) return key;
  static const std::vector<KeyForms> forms = build_forms();
  uint8_t bits = uint8_t(key.shift_bits | held);
  for (const KeyForms& f : forms) {
    if (key.key_word != f.plain && key.key_word != f.shift && key.key_word != f.ctrl && key.key_word != f.alt) continue;
    uint16_t word = (bits & shift::kAlt)                              ? f.alt
                    : (bits & shift::kCtrl)                           ? f.ctrl
                    : (bits & (shift::kLeftShift | shift::kRightShift)) ? f.shift
                                                                      : f.plain;
    return {word ? word : key.key_word, bits};
  }
  return {key.key_word, bits};
}

std::optional<KeyStroke> key_by_name(std::string_view name) {
  for (const NamedKey& k : table())
    if (same_name(k.name, name)) return KeyStroke{k.key_word, k.shift_bits};
  if (name.size() == 1 && uint8_t(name[0]) > 0x20 && uint8_t(name[0]) < 0x7F)
    return key_for_char(uint8_t(name[0]));
  return std::nullopt;
}

KeyStroke key_for_char(uint8_t c) {
  if (c >= 0x20 && c < 0x7F) {
    bool shifted = std::isupper(c) || std::string_view("!@#$%^&*()_+{}|:\"<>?~").find(char(c)) != std::string_view::npos;
    return {uint16_t(kAsciiScan[c - 0x20] << 8 | c), shifted ? shift::kLeftShift : uint8_t(0)};
  }
  switch (c) {
    case 0x0D: return {0x1C0D, 0};
    case 0x1B: return {0x011B, 0};
    case 0x08: return {0x0E08, 0};
    case 0x09: return {0x0F09, 0};
    default: break;
  }
  if (c >= 0x01 && c <= 0x1A) return {uint16_t(kAsciiScan['A' + c - 1 - 0x20] << 8 | c), shift::kCtrl};
  return {uint16_t(c), 0};
}

const std::vector<std::string_view>& key_names() {
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> v;
    for (const NamedKey& k : table()) v.push_back(k.name);
    return v;
  }();
  return names;
}

uint16_t key_code(uint16_t key_word) {
  uint8_t ch = uint8_t(key_word);
  if (ch >= 0x20) return ch;
  if (ch != 0) return uint16_t(0x200 + ch);
  return uint16_t(0x100 + (key_word >> 8));
}

}  // namespace pc
