// The keyboard: key codes and the non-blocking key read.
#pragma once

#include <cstdint>

// Key codes: a character 0x20.. as itself, a control character as
// 0x200 + code, an extended key as 0x100 + BIOS scan code.
namespace keycode {
inline constexpr uint16_t kF1 = 315;
inline constexpr uint16_t kF2 = 316;
inline constexpr uint16_t kF3 = 317;
inline constexpr uint16_t kF4 = 318;
inline constexpr uint16_t kF5 = 319;
inline constexpr uint16_t kF6 = 320;
inline constexpr uint16_t kF7 = 321;
inline constexpr uint16_t kF8 = 322;
inline constexpr uint16_t kF9 = 323;
inline constexpr uint16_t kF10 = 324;
inline constexpr uint16_t kShiftF2 = 341;
inline constexpr uint16_t kShiftF3 = 342;
inline constexpr uint16_t kShiftF5 = 344;
inline constexpr uint16_t kShiftF6 = 345;
inline constexpr uint16_t kShiftF7 = 346;
inline constexpr uint16_t kShiftF8 = 347;
inline constexpr uint16_t kShiftF9 = 348;
inline constexpr uint16_t kShiftF10 = 349;
inline constexpr uint16_t kCtrlF1 = 350;
inline constexpr uint16_t kCtrlF2 = 351;
inline constexpr uint16_t kCtrlF8 = 357;
inline constexpr uint16_t kAlt1 = 376;
inline constexpr uint16_t kAlt9 = 384;
inline constexpr uint16_t kHome = 327;
inline constexpr uint16_t kUp = 328;
inline constexpr uint16_t kPgUp = 329;
inline constexpr uint16_t kLeft = 331;
inline constexpr uint16_t kRight = 333;
inline constexpr uint16_t kEnd = 335;
inline constexpr uint16_t kDown = 336;
inline constexpr uint16_t kPgDn = 337;
inline constexpr uint16_t kIns = 338;
inline constexpr uint16_t kDel = 339;
inline constexpr uint16_t kBackspace = 520;
inline constexpr uint16_t kTab = 521;
inline constexpr uint16_t kCtrlL = 524;
inline constexpr uint16_t kEnter = 525;
inline constexpr uint16_t kCtrlP = 528;
inline constexpr uint16_t kCtrlS = 531;
inline constexpr uint16_t kCtrlT = 532;
inline constexpr uint16_t kEsc = 539;
}  // namespace keycode

// 0 when the BIOS keyboard buffer is empty, else the key's code.
uint16_t poll_key();
