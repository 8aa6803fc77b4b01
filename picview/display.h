// The viewer's display layer: one table of small operations, filled once
// from the station record for the adapter class and Super-VGA chip, through
// which everything above draws. The pixel operations act on (cur_x, cur_y).
#pragma once

#include <cstdint>

#include "common/station.h"

struct DisplayDriver {
  void (*set_mode)(int16_t mode) = nullptr;
  int16_t (*get_mode)() = nullptr;
  void (*put_grey)(uint8_t grey) = nullptr;
  void (*xor_pixel)() = nullptr;
  void (*put_dot)(uint8_t value) = nullptr;
  void (*select_bank)(uint16_t bank) = nullptr;
  void (*set_palette_entry)(int16_t index, uint8_t red, uint8_t green, uint8_t blue) = nullptr;
  void (*palette_commit)(uint8_t page) = nullptr;
};

extern DisplayDriver drv;
extern int16_t cur_x, cur_y;
extern int16_t disp_w, disp_h;  // W and H

inline constexpr uint16_t kWindowSeg = 0xA000;
inline constexpr uint16_t kHerculesSeg = 0xB000;

inline constexpr uint8_t kBayer4[16] = {0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5};
extern const uint8_t kEgaGreyPattern[64];
extern const uint8_t kHerculesCrtc[16];

// Why the record's display cannot be driven (class or chip out of range, a
// screen the chip cannot bank), or nullptr. `text` gets the message.
const char* display_problem(const StationRecord& config, char* text, int room);

// Installs the operations of the record's adapter and chip, switches to
// graphics and clears the screen; returns the mode that was active before.
int16_t display_init(const StationRecord& config);

// Makes the window read plane p in the 16-colour modes.
void select_read_plane(uint8_t plane);

// 16-bit port write: low byte to `port`, high byte to `port` + 1.
void out_word(uint16_t port, uint16_t value);

// Per-class installers (display_*.cpp).
void display_install_vga320();
void display_install_svga(int16_t chip);
void display_install_planar(int16_t adapter_class);
void display_install_hercules();
// Programs the Hercules card for graphics page 0 and clears its 64 KB.
void hercules_screen_switch();
// BIOS mode operations shared by the classes.
void bios_set_mode(int16_t mode);
int16_t bios_get_mode();
void dac_set_palette_entry(int16_t index, uint8_t red, uint8_t green, uint8_t blue);
