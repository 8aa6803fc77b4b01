// MODE.DAT: the station configuration record, 32 bytes of sixteen
// little-endian signed words, written by the configuration tool and read once
// at start-up by the viewer, the terminal, the fax sender and the printer
// program. Each reader uses only its own fields.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr const char* kStationFileName = "MODE.DAT";
inline constexpr size_t kStationRecordBytes = 32;

struct StationRecord {
  int16_t screen_mode = 0;    // BIOS video mode of the viewer's picture screen
  int16_t screen_width = 0;   // pixels; also the row pitch of 256-colour modes
  int16_t screen_height = 0;  // pixels
  int16_t adapter_class = 0;  // 0..4, see kAdapterNames
  int16_t svga_chip = 0;      // 0..6 with adapter class 1, see kChipNames
  int16_t serial_port = 0;    // COM port of the radio interface, from 1
  int16_t printer_port = 0;   // LPT port, from 1
  int16_t serial_irq = 0;     // 4 means IRQ4, anything else IRQ3
  uint8_t reserved[16] = {};
};

// The names the suite's data gives the adapter classes and chips.
inline constexpr const char* kAdapterNames[5] = {
    "VGA 320 x 200", "VGA larger than 320 x 200", "extended EGA on VGA", "EGA", "Hercules"};
inline constexpr const char* kChipNames[7] = {
    "TSENG LABS ET3000", "TSENG LABS ET4000", "ATI", "Genoa 6300/6400",
    "Trident", "Paradise", "Video Seven"};

// Decodes the first `size` bytes (at most 32) into `record`; fields the bytes
// do not reach keep their value, as a short read into a static record does.
void station_decode(const uint8_t* bytes, size_t size, StationRecord& record);
void station_encode(const StationRecord& record, uint8_t bytes[kStationRecordBytes]);

// Opens MODE.DAT in the current directory (binary, read/write, through the
// emulated DOS), reads up to 32 bytes into `record` and closes it. Returns 0,
// or -1 with errno set when the file cannot be opened. A short file is not
// detected.
int read_station(StationRecord& record);

// Derived values every reader computes the same way.
// Index of the serial port in the BIOS table at 0040:0000: (port - 1) AND 3.
inline int station_com_slot(int16_t serial_port) { return (serial_port - 1) & 3; }
inline bool station_uses_irq4(int16_t serial_irq) { return serial_irq == 4; }
inline uint8_t station_irq_vector(int16_t serial_irq) { return station_uses_irq4(serial_irq) ? 0x0C : 0x0B; }
// AND-mask for port 0x21 that unmasks the serial line.
inline uint8_t station_irq_unmask(int16_t serial_irq) { return station_uses_irq4(serial_irq) ? 0xEF : 0xF7; }
