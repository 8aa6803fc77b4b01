// The status screen of the fax sender: the frame and title, the six boxes
// of the settings, the status line (row 23), the one-line input, the error
// message (row 21) and the key reader.
#pragma once

#include <cstdint>

namespace psscr {
inline constexpr const char* kTitle = "PICSEND V1.1";
inline constexpr int kStatusRow = 23;
inline constexpr int kErrorRow = 21;
inline constexpr int kStatusWidth = 78;
inline constexpr int kStatusTextMax = 76;
inline constexpr int kBoxWidth = 22;
inline constexpr int kBoxHeight = 2;
}  // namespace psscr

// Key codes: characters as themselves, control characters 0x200 + code,
// extended keys 0x100 + scan code.
namespace key {
inline constexpr uint16_t kF1 = 315, kF5 = 319, kF6 = 320, kF8 = 322, kF10 = 324;
inline constexpr uint16_t kShiftF1 = 340, kShiftF8 = 347, kShiftF10 = 349;
inline constexpr uint16_t kBackspace = 520, kEnter = 525, kCtrlP = 528;
}  // namespace key

// What a caller of poll_key waits for: only a key (a fast run with no key
// left to come then ends), or the signal going out while it also looks
// for keys.
enum class KeyWait { input, signal };
// 0 when the BIOS key buffer is empty (a wait point then), else the key.
uint16_t poll_key(KeyWait wait = KeyWait::input);

void show_state(int on_air);
void show_speed();
void show_invert();
void show_start();
void show_stop();
void show_mirror();
void show_status(const char* text);
// One-line input on row 23 until Enter; `text` (room for max_len + 1) is
// edited in place.
void edit_field(const char* prompt, char* text, int max_len);
// Shows the message (with the system's error text when `error_number` is
// not 0), beeps, waits for a key, restores everything and ends with exit
// code 1.
[[noreturn]] void fatal_error(const char* text, int error_number);
