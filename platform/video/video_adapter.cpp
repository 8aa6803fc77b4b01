/*
 * Keeps the state of the emulated card and turns it into a picture. Port accesses are offered to
 * the bank registers first, and what they do not claim goes on to the sequencer, graphics
 * controller, Hercules or palette code. CPU memory accesses are routed by the layout of the
 * current mode, which set_mode chooses before it resets registers to match. render reads this
 * state without changing it, and Hercules graphics take precedence over the VGA mode.
 */
#include "platform/video/video_adapter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace pc::video {
namespace {

// BIOS graphics modes every VGA has; the Super-VGA modes come from the
// station record.
constexpr ModeInfo kStandardModes[] = {
    {0x0D, Layout::planar, 320, 200},
    {0x0E, Layout::planar, 640, 200},
    {0x10, Layout::planar, 640, 350},
    {0x12, Layout::planar, 640, 480},
    {0x13, Layout::chain4, 320, 200},
};

// Widens 6-bit DAC levels to 8 bits by repeating the top two bits at the bottom, so full scale
// stays full scale: 63 gives 252 | 3 = 255, and 32 gives 128 | 2 = 130.
uint32_t rgb8(vga::Rgb6 c) {
  auto up = [](uint8_t v) { return uint32_t((v << 2) | (v >> 4)); };
  return up(c.r) << 16 | up(c.g) << 8 | up(c.b);
}

}  // namespace

VideoAdapter::VideoAdapter(std::function<std::optional<StationDisplay>()> station)
    : station_(std::move(station)), vram_(kVramBytes, 0) {
  load_station();
  mode_.number = 3;
}

void VideoAdapter::load_station() {
  if (!station_) return;
  // Overwrites the previous answer, so a record that has disappeared takes the extended modes with
  // it. A chip number outside 0..6 counts as no chip.
  display_ = station_();
  svga::Chip chip = svga::Chip::none;
  if (display_ && display_->svga_chip >= 0 && display_->svga_chip <= 6)
    chip = svga::Chip(display_->svga_chip);
  // A new object loses the register contents, and the 6Fh calls of int10 come through here too, so
  // it is replaced only when the chip changes.
  if (chip != banks_.chip()) banks_ = svga::BankRegisters(chip);
}

std::optional<ModeInfo> VideoAdapter::find_mode(uint8_t mode) {
  for (const ModeInfo& m : kStandardModes)
    if (m.number == mode) return m;
  // Once the record has a positive size and a known class, any number outside the table passes as
  // an extended mode, text mode numbers included; callers must sort those out first.
  if (!display_ || display_->width <= 0 || display_->height <= 0) return std::nullopt;
  // An extended mode: its size is what the station record says.
  int w = std::min(display_->width, 2048), h = std::min(display_->height, 2048);
  if (display_->adapter_class == 1) return ModeInfo{mode, Layout::banked, w, h};
  if (display_->adapter_class == 2 || display_->adapter_class == 3) return ModeInfo{mode, Layout::planar, w, h};
  return std::nullopt;
}

// For an unknown mode it returns false and leaves mode, memory and palette alone, though the
// station record and chip may already be new.
bool VideoAdapter::set_mode(uint8_t mode, bool clear) {
  load_station();
  std::optional<ModeInfo> info = find_mode(mode);
  if (!info) return false;
  mode_ = *info;
  planar_.reset(clear);
  if (mode_.layout == Layout::planar)
    palette_.reset_16_colour();
  else
    palette_.reset_256_colour();
  banks_.reset();
  banks_.set_misc(mode_.height >= 480 ? 0xE3 : 0x63);
  seq_.fill(0);
  seq_[vga::kSeqMapMask] = 0x0F;
  if (clear) std::fill(vram_.begin(), vram_.end(), 0);
  // graphics() and render() ask the Hercules side first, so leaving it in graphics would hide the
  // new mode.
  herc_.text_mode();
  ++generation_;
  return true;
}

void VideoAdapter::text_mode_set(uint8_t mode) {
  mode_ = ModeInfo{mode, Layout::text, 0, 0};
  herc_.text_mode();
  ++generation_;
}

uint64_t VideoAdapter::generation() {
  if (ram_ && herc_.graphics()) {
    const uint8_t* pages = ram_ + herc::kPage0;
    size_t bytes = herc::kPage1 - herc::kPage0 + 4 * herc::kBankBytes;  // both pages, B000..BFFF
    // The copy starts empty, so the first look counts as a change through the size test, before
    // memcmp could read it.
    if (herc_seen_.size() != bytes || std::memcmp(herc_seen_.data(), pages, bytes) != 0) {
      herc_seen_.assign(pages, pages + bytes);
      ++generation_;
    }
  }
  return generation_;
}

bool VideoAdapter::graphics() const { return mode_.layout != Layout::text || herc_.graphics(); }

uint8_t VideoAdapter::seq_read() {
  uint8_t v;
  if (banks_.seq_read(seq_index_, v)) return v;
  if (seq_index_ == vga::kSeqMapMask) return planar_.map_mask();
  return seq_[seq_index_ & 7];
}

void VideoAdapter::seq_write(uint8_t value) {
  if (banks_.seq_write(seq_index_, value)) return;
  if (seq_index_ == vga::kSeqMapMask) planar_.set_map_mask(value);
  seq_[seq_index_ & 7] = value;
}

uint8_t VideoAdapter::gc_read() {
  uint8_t v;
  if (banks_.gc_read(gc_index_, v)) return v;
  return gc_index_ < 16 ? planar_.gc(gc_index_) : 0xFF;
}

void VideoAdapter::gc_write(uint8_t value) {
  if (banks_.gc_write(gc_index_, value)) return;
  if (gc_index_ < 16) planar_.set_gc(gc_index_, value);
}

uint8_t VideoAdapter::in(uint16_t port) {
  uint8_t v;
  if (banks_.in(port, v)) return v;
  switch (port) {
    case vga::kSeqIndex: return seq_index_;
    case vga::kSeqData: return seq_read();
    case vga::kGcIndex: return gc_index_;
    case vga::kGcData: return gc_read();
    case vga::kMiscRead: return banks_.misc();
    case herc::kCrtcIndex:
    case herc::kCrtcData:
    case herc::kModeControl:
    case herc::kConfig:
      return herc_.in(port);
    default:
      return palette_.in(port);
  }
}

void VideoAdapter::out(uint16_t port, uint8_t value) {
  // Counted before the dispatch because the branches return early; an index write that alters no
  // pixel counts as well.
  ++generation_;
  if (banks_.out(port, value)) return;
  switch (port) {
    case vga::kSeqIndex: seq_index_ = value; return;
    case vga::kSeqData: seq_write(value); return;
    case vga::kGcIndex: gc_index_ = value; return;
    case vga::kGcData: gc_write(value); return;
    case vga::kMiscWrite: banks_.set_misc(value); return;
    case herc::kCrtcIndex:
    case herc::kCrtcData:
    case herc::kModeControl:
    case herc::kConfig:
      herc_.out(port, value);
      return;
    default:
      palette_.out(port, value);
      return;
  }
}

uint8_t VideoAdapter::read(uint32_t linear) {
  uint32_t offset = (linear - kWindowBase) & 0xFFFF;
  switch (mode_.layout) {
    case Layout::planar: return planar_.read(uint16_t(offset));
    // With a read offset of 0x30000, address 0xA1234 gives byte 0x31234. The modulo keeps high
    // banks inside vram_; writes use an offset of their own.
    case Layout::banked: return vram_[(banks_.read_offset() + offset) % kVramBytes];
    default: return vram_[offset];
  }
}

void VideoAdapter::write(uint32_t linear, uint8_t value) {
  uint32_t offset = (linear - kWindowBase) & 0xFFFF;
  ++generation_;
  switch (mode_.layout) {
    case Layout::planar: planar_.write(uint16_t(offset), value); return;
    case Layout::banked: vram_[(banks_.write_offset() + offset) % kVramBytes] = value; return;
    default: vram_[offset] = value; return;
  }
}

bool VideoAdapter::render(Screen& screen) const {
  if (herc_.graphics()) {
    screen.width = herc_.width();
    screen.height = herc_.height();
    screen.rgb.assign(size_t(screen.width) * screen.height, 0);
    if (!ram_ || !herc_.screen_on()) return true;
    const uint8_t* page = ram_ + herc_.page_address();
    // The CRT controller's address counter reaches 8 KB per bank: a row
    // past the bank's end wraps to its start, as on the card.
    for (int y = 0; y < screen.height; ++y) {
      // Rows are interleaved over four banks: with 90 bytes per row, y = 5 lies in bank 1 at
      // offset 90. Bit 7 is the leftmost pixel.
      const uint8_t* bank = page + (y & 3) * herc::kBankBytes;
      uint32_t row = uint32_t(y >> 2) * uint32_t(herc_.row_bytes());
      for (int x = 0; x < screen.width; ++x)
        if ((bank[(row + uint32_t(x >> 3)) % herc::kBankBytes] >> (7 - (x & 7))) & 1)
          screen.rgb[size_t(y) * screen.width + x] = 0xFFFFFF;
    }
    return true;
  }
  if (mode_.layout == Layout::text) return false;
  screen.width = mode_.width;
  screen.height = mode_.height;
  screen.rgb.resize(size_t(mode_.width) * mode_.height);
  std::array<uint32_t, 256> colours;
  // The mask acts on the index, not on the colour: with mask 0x0F, pixel value 0x1F shows DAC
  // entry 0x0F. Planar pixels go through the attribute palette before they reach this table.
  for (int i = 0; i < 256; ++i) colours[i] = rgb8(palette_.dac(uint8_t(i & palette_.pel_mask())));
  if (mode_.layout == Layout::planar) {
    std::array<uint32_t, 16> planar_colours;
    for (int c = 0; c < 16; ++c) planar_colours[c] = colours[palette_.dac_index_for_colour(uint8_t(c))];
    int pitch = mode_.width / 8;
    for (int y = 0; y < mode_.height; ++y)
      for (int x = 0; x < mode_.width; ++x) {
        // At 640 pixels the pitch is 80 bytes, so x = 13, y = 2 is offset 161, bit 2.
        uint16_t offset = uint16_t(y * pitch + (x >> 3));
        screen.rgb[size_t(y) * mode_.width + x] = planar_colours[planar_.colour(offset, 7 - (x & 7))];
      }
    return true;
  }
  for (int y = 0; y < mode_.height; ++y)
    for (int x = 0; x < mode_.width; ++x) {
      // The picture is read linearly from the start of vram_, whatever bank the CPU has selected;
      // a size above 1 MB wraps to the start.
      uint32_t a = uint32_t(y) * uint32_t(mode_.width) + uint32_t(x);
      screen.rgb[size_t(a)] = colours[vram_[a % kVramBytes]];
    }
  return true;
}

}  // namespace pc::video
