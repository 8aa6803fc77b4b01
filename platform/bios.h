// The emulated PC BIOS: the data area at 0040:0000, the default interrupt
// handlers (timer tick counting 0040:006C, EOI-only handlers for the other
// IRQ vectors), and the software services INT 10h (text video), INT 16h
// (keyboard) and INT 17h (printer). Programs reach it through pc::int86 and
// the data-area bytes; the key script and the front ends feed keys through
// push_key and set_shift_flags.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/bda.h"
#include "platform/pc.h"

namespace pc {

class Machine;

// Shift-flag bits at 0040:0017 (INT 16h function 02h).
namespace shift {
inline constexpr uint8_t kRightShift = 0x01;
inline constexpr uint8_t kLeftShift = 0x02;
inline constexpr uint8_t kCtrl = 0x04;
inline constexpr uint8_t kAlt = 0x08;
}  // namespace shift

class Bios {
 public:
  explicit Bios(Machine& machine);
  ~Bios();
  Bios(const Bios&) = delete;
  Bios& operator=(const Bios&) = delete;

  // Fills the data area from the machine's configuration, installs the
  // default vectors and sets the configured text mode.
  void reset();

  // INT 10h, 16h, 17h. Other numbers return with carry set.
  void interrupt(uint8_t number, const Regs& in, Regs& out);

  // Adds a BIOS key word (scan code << 8 | character) to the 15-key buffer;
  // false when it is full.
  // `shift_bits` are the modifiers held while the key is typed: the shift
  // flags show them once INT 16h has read the key (or found it with function
  // 01h), until the next key is read.
  bool push_key(uint16_t key_word, uint8_t shift_bits = 0);
  size_t keys_buffered() const;
  // Modifiers held down independently of any key (a front end's modifier
  // state, the key script's hold/release).
  void set_shift_flags(uint8_t flags);
  uint8_t shift_flags() const;
  // Runs after INT 16h took a key out of the buffer (a waiting scripted key
  // can go in).
  void add_key_taken_hook(std::function<void()> hook);

  // INT 10h calls the text BIOS does not handle (graphics modes, palette
  // and DAC function 10h, the Video Seven 6Fh calls, and every call while a
  // graphics mode is set) go to this hook; it returns false when it does not
  // handle the call either. It also sees mode sets to 3 and 7 after the text
  // BIOS handled them (its result ignored), so an adapter can leave its
  // graphics mode. A mode set the hook accepts is recorded at 0040:0049.
  void set_video_mode_hook(std::function<bool(Regs& in, Regs& out)> hook);
  // Writes a picture of the graphics screen to `path`; false when the
  // current mode is not a graphics mode the hook knows.
  void set_graphics_dump_hook(std::function<bool(const std::string& path)> hook);
  bool graphics_dump(const std::string& path);

  // The hardware cursor as the CRT controller shows it (start address,
  // cursor location and cursor-off bit of the start-scan register).
  struct Cursor {
    int row = 0, column = 0;
    bool visible = true;
  };
  Cursor cursor() const;

  // The current video mode as INT 10h 0Fh reports it.
  uint8_t video_mode() const;
  bool text_mode() const;
  // Segment of the text memory for the current text mode (B000 or B800).
  uint16_t text_segment() const;
  // The text page (character and attribute bytes) as it was the last time
  // a program blanked the whole screen through INT 10h; empty if none did.
  // The programs clear the screen as they end, so this is what an operator
  // last saw.
  const std::vector<uint8_t>& screen_before_clear() const;

  // Local wall-clock time at virtual time 0, seconds since 1970 (the
  // configured start time, or the host clock read at reset). The tick count
  // starts at its time of day.
  int64_t start_local_seconds() const;
  // The tick count at reset, the time of day of start_local_seconds.
  uint32_t start_ticks() const;

  // The BIOS timer handler's work (vector 0x08 default): counts 0040:006C
  // with the midnight rollover and sends the EOI.
  void timer_tick();

 private:
  struct Impl;
  Machine& machine_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace pc
