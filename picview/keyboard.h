// The viewer's keyboard: one BIOS read of the key and of the shift flags
// that go with it, as the key loop and a drawing's poll want them.
#pragma once

#include <cstdint>

// The codes read_key returns: characters from 32 up as themselves, other
// characters 512 + character, extended keys 256 + scan code.
enum KeyCode : uint16_t {
  kF1 = 315, kF2 = 316, kF3 = 317, kF4 = 318, kF9 = 323, kF10 = 324,
  kHome = 327, kUp = 328, kPgUp = 329, kLeft = 331, kRight = 333, kDown = 336, kPgDn = 337, kIns = 338, kDel = 339,
  kEsc = 539,
  kShiftF1 = 340, kShiftF4 = 343, kShiftF9 = 348, kShiftF10 = 349,
  kCtrlF9 = 358, kCtrlLeft = 371, kCtrlRight = 372, kCtrlUp = 397, kCtrlDown = 401,
};

// How a poll that finds no key spends its time: the key loop waits (lets
// the machine run to its next event); a drawing only lets the time of its
// block pass, so that drawing is not stretched to the next scripted event.
enum class KeyPoll { waiting, drawing };

// 0 when no key is waiting, else the key code; stores the shift flags read
// right after the key in vw.shift_state.
uint16_t read_key(KeyPoll poll = KeyPoll::waiting);
