/*
 * Sets up the emulated BIOS state, routes software interrupts and keeps the time-of-day tick
 * count. reset() zeroes the data area, fills in ports, keyboard pointers and ticks, installs the
 * vectors and then sets the text mode. From there interrupt() hands video and keyboard calls to
 * Impl and answers printer calls itself, while vector 0x08 leads to timer_tick(). The tick count
 * lives in emulated memory, where programs can read and change it.
 */
#include "platform/bios.h"

#include <ctime>

#include "platform/bios_impl.h"
#include "platform/machine.h"

namespace pc {
namespace {

constexpr uint16_t kPicCommand = 0x20;
constexpr uint8_t kEoi = 0x20;
// Base addresses of COM1..COM4.
constexpr uint16_t kComBase[4] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
// Equipment word: bit 0 diskette present, bits 4-5 initial video mode
// (10 = 80x25 colour, 11 = 80x25 monochrome), bits 9-11 serial port count,
// bits 14-15 printer count (one here).
constexpr uint16_t kEquipmentBase = 0x4001;

// Vectors are plain functions without arguments, so the handlers find their machine through
// Machine::current().
void timer_vector() { Machine::current().bios().timer_tick(); }
void eoi_vector() { Machine::current().out(kPicCommand, kEoi); }

int64_t host_local_seconds() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // The UTC offset is added in, so that the remainder by 86400 gives the local time of day.
  return int64_t(now) + local.tm_gmtoff;
}

}  // namespace

Bios::Bios(Machine& machine) : machine_(machine), impl_(std::make_unique<Impl>(machine)) {
  impl_->register_crtc();
}

// Defined here, where Impl is a complete type; unique_ptr cannot delete it from the header alone.
Bios::~Bios() = default;

void Bios::reset() {
  Impl& b = *impl_;
  const MachineConfig& cfg = machine_.config();
  for (uint16_t off = 0; off < 0x100; ++off) b.set_bda8(off, 0);

  int ports = 0;
  for (int n : cfg.com_ports) {
    if (n < 1 || n > 4) continue;
    b.set_bda16(uint16_t(bda::kComTable + 2 * (n - 1)), kComBase[n - 1]);
    ++ports;
  }
  b.set_bda16(0x0008, 0x378);  // LPT1
  uint16_t video_bits = cfg.video_mode == 7 ? 0x30 : 0x20;
  // Two serial ports and a colour mode give 0x4001 | 0x20 | 0x400 = 0x4421.
  b.set_bda16(bda::kEquipment, uint16_t(kEquipmentBase | video_bits | (ports & 7) << 9));
  b.set_bda16(0x0013, 640);  // conventional memory in KB

  b.set_bda16(bda::kKeyHead, bda::kKeyBufferStart);
  b.set_bda16(bda::kKeyTail, bda::kKeyBufferStart);
  b.set_bda16(0x0080, bda::kKeyBufferStart);
  b.set_bda16(0x0082, bda::kKeyBufferEnd);
  // Cleared before update_shift_byte(), which merges both into the flags byte.
  b.held_bits = b.last_read_bits = 0;
  b.slot_bits.fill(0);
  b.update_shift_byte();

  b.start_local_seconds = cfg.start_time >= 0 ? cfg.start_time : host_local_seconds();
  // The second remainder keeps a time before 1970 in range: -1 becomes 86399. Noon is 43200, which
  // the rounded division below turns into 786521 ticks; the product needs 64 bits.
  int64_t second_of_day = ((b.start_local_seconds % 86400) + 86400) % 86400;
  // 1 193 182 / 65 536 ticks per second.
  b.start_ticks = uint32_t((second_of_day * int64_t(kPitHz) + 32768) / 65536);
  b.set_bda32(bda::kTicks, b.start_ticks);

  machine_.set_vector(0x08, &timer_vector);
  for (uint8_t v = 0x09; v <= 0x0F; ++v) machine_.set_vector(v, &eoi_vector);

  b.set_text_mode(cfg.video_mode == 7 ? 7 : 3, true);
}

void Bios::interrupt(uint8_t number, const Regs& in, Regs& out) {
  // Registers a service does not set come back as the caller passed them.
  out = in;
  switch (number) {
    case 0x10:
      impl_->video(in, out);
      return;
    case 0x16:
      impl_->keyboard(in, out);
      return;
    case 0x17: {
      // AH 00h prints AL; 01h initialises; 02h reads the status. AH returns
      // the status: 0x90 = not busy, selected.
      uint8_t status = machine_.printer().status(in.dx);
      if (in.ah() == 0x00) {
        machine_.note_output();
        status = machine_.printer().print(in.dx, in.al());
      }
      out.set_ah(status);
      return;
    }
    default:
      // Bit 0 is the carry flag.
      out.flags |= 1;
      return;
  }
}

void Bios::timer_tick() {
  Impl& b = *impl_;
  uint32_t ticks = b.bda32(bda::kTicks) + 1;
  // 1573039 is the last count of a day; the next tick stores 0 and adds a day, holding at 255
  // rather than wrapping to no days.
  if (ticks >= bda::kTicksPerDay) {
    ticks = 0;
    // Counted rather than set, so that a run with no DOS date call over
    // several days still advances the date by each of them.
    uint8_t days = b.bda8(bda::kMidnight);
    if (days < 0xFF) b.set_bda8(bda::kMidnight, uint8_t(days + 1));
  }
  b.set_bda32(bda::kTicks, ticks);
  machine_.out(kPicCommand, kEoi);
}

int64_t Bios::start_local_seconds() const { return impl_->start_local_seconds; }
uint32_t Bios::start_ticks() const { return impl_->start_ticks; }

void Bios::set_video_mode_hook(std::function<bool(Regs& in, Regs& out)> hook) { impl_->video_hook = std::move(hook); }
void Bios::set_graphics_dump_hook(std::function<bool(const std::string& path)> hook) {
  impl_->graphics_dump = std::move(hook);
}
// An unset hook gives false; calling an empty std::function would throw.
bool Bios::graphics_dump(const std::string& path) { return impl_->graphics_dump && impl_->graphics_dump(path); }

uint8_t Bios::video_mode() const { return impl_->bda8(bda::kVideoMode); }
bool Bios::text_mode() const { return impl_->is_text_mode(); }
uint16_t Bios::text_segment() const { return impl_->text_segment(); }
const std::vector<uint8_t>& Bios::screen_before_clear() const { return impl_->screen_before_clear; }

Bios::Cursor Bios::cursor() const {
  Impl& b = *impl_;
  int cols = b.columns();
  int start = b.crtc_regs[crtc::kStartHigh] << 8 | b.crtc_regs[crtc::kStartLow];
  int offset = (b.crtc_regs[crtc::kCursorHigh] << 8 | b.crtc_regs[crtc::kCursorLow]) - start;
  Cursor c;
  // Display addresses wrap at 0x4000: with start 0x3FF0 and cursor 0x0010 the offset is 0x20, row
  // 0, column 32 at 80 columns.
  if (offset < 0) offset += 0x4000;
  c.row = offset / cols;
  c.column = offset % cols;
  uint8_t first = b.crtc_regs[crtc::kCursorStart];
  uint8_t last = b.crtc_regs[crtc::kCursorEnd];
  // A start scan line below the end line on the screen, or the off bit, hides the cursor, as does
  // a location past the last row.
  c.visible = !(first & crtc::kCursorOff) && (first & 0x1F) <= (last & 0x1F) && c.row <= b.last_row();
  return c;
}

}  // namespace pc
