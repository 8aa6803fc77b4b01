// INT 10h text video services for modes 3 (colour, B800) and 7 (mono, B000)
// and the CRT controller's cursor registers; everything else goes to the
// graphics adapter's hook.
#include <cstdio>

#include "platform/bios.h"
#include "platform/bios_impl.h"
#include "platform/port_bus.h"

namespace pc {
namespace {

// Serves video calls by the function number in AH and keeps three records in step: character cells
// in emulated RAM, the BIOS data area, and an array of CRT controller registers. The calls reach
// cells through text_cell, which works out each address from the mode, column count and active
// page then in the data area, so those fields must be right before a cell is touched. Teletype
// output reads the stored cursor, writes a character, scrolls if needed and ends in set_cursor.
// Programs can also reach the register array through ports; those writes do not flow back into the
// data area.
constexpr uint16_t kColourSegment = 0xB800;
constexpr uint16_t kMonoSegment = 0xB000;
constexpr int kTextRows = 25;
constexpr int kTextColumns = 80;
// 80x25 cells fill 4000 bytes; rounding a page up to 4096 makes eight pages fill the 32 KiB window
// exactly.
constexpr uint16_t kPageBytes = 0x1000;
// Mode-control register values the BIOS writes: 80x25 text, video on,
// blink (0x29 on both adapters).
constexpr uint8_t kModeControlText = 0x29;
// Cursor scan lines of the 8x16 (colour) and 9x14 (mono) cells.
constexpr uint16_t kColourCursorShape = 0x0607;
constexpr uint16_t kMonoCursorShape = 0x0B0C;
constexpr uint8_t kBlank = 0x20;
constexpr uint8_t kNormalAttr = 0x07;

}  // namespace

bool Bios::Impl::is_text_mode() {
  uint8_t m = bda8(bda::kVideoMode) & 0x7F;
  return m == 3 || m == 7 || m == 2;
}

uint16_t Bios::Impl::text_segment() { return (bda8(bda::kVideoMode) & 0x7F) == 7 ? kMonoSegment : kColourSegment; }

// Row and column are not range-checked; the mask wraps the offset inside the 32 KiB window
// instead. With 80 columns, page 1, row 2, column 3 gives (160 + 3) * 2 + 0x1000 = 0x1146.
uint8_t* Bios::Impl::text_cell(int row, int column) {
  uint32_t page = uint32_t(bda8(bda::kActivePage) & 7) * kPageBytes;
  uint32_t offset = uint32_t(row * columns() + column) * 2 + page;
  return machine.ram(uint32_t(text_segment()) * 16 + (offset & 0x7FFF));
}

void Bios::Impl::set_text_mode(uint8_t mode, bool clear) {
  bool mono = mode == 7;
  set_bda8(bda::kVideoMode, mode);
  set_bda16(bda::kColumns, kTextColumns);
  set_bda16(bda::kPageSize, kPageBytes);
  for (uint16_t p = 0; p < 8; ++p) set_bda16(uint16_t(bda::kCursorPos + 2 * p), 0);
  set_bda8(bda::kActivePage, 0);
  set_bda16(bda::kCrtcBase, mono ? crtc::kMonoIndex : crtc::kColourIndex);
  set_bda8(bda::kModeControl, kModeControlText);
  set_bda8(bda::kLastRow, kTextRows - 1);
  set_bda8(bda::kCharHeight, mono ? 14 : 16);
  uint16_t shape = mono ? kMonoCursorShape : kColourCursorShape;
  set_bda16(bda::kCursorShape, shape);
  uint16_t equipment = bda16(bda::kEquipment);
  // Bits 4 and 5 of the equipment word name the display: 30h for mono, 20h for 80x25 colour. The
  // other bits describe other hardware and must survive.
  set_bda16(bda::kEquipment, uint16_t((equipment & ~0x30) | (mono ? 0x30 : 0x20)));
  mode_control = kModeControlText;
  // Zeroing also puts the start address and cursor registers at page 0, row 0, matching the data
  // area set above. It has to come before the two shape registers are written.
  crtc_regs.fill(0);
  crtc_regs[crtc::kCursorStart] = uint8_t(shape >> 8);
  crtc_regs[crtc::kCursorEnd] = uint8_t(shape);
  if (clear) {
    uint8_t* mem = machine.ram(uint32_t(mono ? kMonoSegment : kColourSegment) * 16);
    // Covers the whole window, so all eight pages are blanked, not just the visible one.
    for (uint32_t i = 0; i < 0x8000; i += 2) {
      mem[i] = kBlank;
      mem[i + 1] = kNormalAttr;
    }
  }
}

void Bios::Impl::set_cursor(uint8_t page, int row, int column) {
  page &= 7;
  set_bda16(uint16_t(bda::kCursorPos + 2 * page), uint16_t((row & 0xFF) << 8 | (column & 0xFF)));
  // A hidden page only has its position stored; the cursor registers change when function 05h
  // makes that page active.
  if (page != bda8(bda::kActivePage)) return;
  // The controller counts cells, not bytes, hence the halved page size. Page 1, row 1, column 5
  // with 80 columns gives 2048 + 80 + 5 = 2133, or 0x0855.
  uint16_t offset = uint16_t(page * kPageBytes / 2 + row * columns() + column);
  crtc_regs[crtc::kCursorHigh] = uint8_t(offset >> 8);
  crtc_regs[crtc::kCursorLow] = uint8_t(offset);
}

void Bios::Impl::scroll(bool up, int lines, uint8_t attr, int top, int left, int bottom, int right) {
  int last = kTextRows - 1, cols = columns();
  if (bottom > last) bottom = last;
  if (right >= cols) right = cols - 1;
  if (top > bottom || left > right) return;
  int height = bottom - top + 1;
  // Zero lines means clear the window. With lines equal to height no source row falls inside the
  // window, so the loop below blanks every row.
  if (lines == 0 || lines > height) lines = height;
  // A whole-screen clear: keep what it wipes (see screen_before_clear).
  if (lines == height && top == 0 && left == 0 && bottom == last && right == cols - 1) {
    const uint8_t* first = text_cell(0, 0);
    const size_t bytes = size_t(kTextRows * cols * 2);
    bool blank = true;
    // Only character bytes count, whatever their colours. Skipping a blank screen keeps a second
    // clear from replacing the saved text with nothing.
    for (size_t i = 0; i < bytes && blank; i += 2) blank = first[i] == kBlank || first[i] == 0;
    if (!blank) screen_before_clear.assign(first, first + bytes);
  }
  for (int i = 0; i < height; ++i) {
    // Rows are visited in the direction of travel so that each source row is read before it is
    // overwritten. Scrolling rows 5 to 14 up by 3 copies 8..14 onto 5..11, then blanks 12..14.
    int row = up ? top + i : bottom - i;
    int from = up ? row + lines : row - lines;
    bool inside = up ? from <= bottom : from >= top;
    for (int c = left; c <= right; ++c) {
      uint8_t* cell = text_cell(row, c);
      if (inside) {
        const uint8_t* src = text_cell(from, c);
        cell[0] = src[0];
        cell[1] = src[1];
      } else {
        cell[0] = kBlank;
        cell[1] = attr;
      }
    }
  }
}

void Bios::Impl::teletype(uint8_t ch) {
  uint8_t page = bda8(bda::kActivePage) & 7;
  uint16_t pos = bda16(uint16_t(bda::kCursorPos + 2 * page));
  int row = pos >> 8, col = pos & 0xFF;
  int cols = columns(), last = kTextRows - 1;
  switch (ch) {
    case 0x07:  // bell: the BIOS beeps; the speaker stays the program's
      return;
    case 0x08:
      if (col > 0) --col;
      break;
    case 0x0D:
      col = 0;
      break;
    case 0x0A:
      ++row;
      break;
    default: {
      uint8_t* cell = text_cell(row, col);
      // Only the character byte is written, so the cell keeps the attribute it had.
      cell[0] = ch;
      if (++col >= cols) {
        col = 0;
        ++row;
      }
    }
  }
  if (row > last) {
    // The new line takes the attribute of the cell under the cursor.
    uint8_t attr = text_cell(last, col)[1];
    scroll(true, 1, attr, 0, 0, last, cols - 1);
    row = last;
  }
  set_cursor(page, row, col);
}

void Bios::Impl::video(const Regs& in, Regs& out) {
  uint8_t fn = in.ah();
  if (fn == 0x00) {
    uint8_t mode = in.al() & 0x7F;
    // Bit 7 of AL asks to keep the screen contents: 83h selects mode 3 without clearing.
    bool clear = !(in.al() & 0x80);
    if (mode == 3 || mode == 7 || mode == 2) {
      set_text_mode(mode, clear);
      if (video_hook) {
        // The hook gets copies and its result is ignored, because the text mode is already set and
        // the caller's registers must not change.
        Regs hin = in, hout = out;
        video_hook(hin, hout);
      }
      return;
    }
    Regs hin = in;
    if (video_hook && video_hook(hin, out)) {
      // The mode is recorded only once the hook accepts it; a refused mode leaves the data area
      // describing the text screen still in use.
      set_bda8(bda::kVideoMode, mode);
      return;
    }
    if (!warned_mode) {
      std::fprintf(stderr, "video mode %02Xh is not emulated; the text mode stays\n", mode);
      warned_mode = true;
    }
    return;
  }
  bool text = is_text_mode();
  bool cursor_call = fn == 0x01 || fn == 0x02 || fn == 0x03 || fn == 0x0F;
  if (!text || !(cursor_call || (fn >= 0x05 && fn <= 0x0A) || fn == 0x0E)) {
    Regs hin = in;
    if (video_hook && video_hook(hin, out)) return;
    // Cursor calls and the mode query can be answered from the data area even outside text mode,
    // so they carry on when the hook declines.
    if (!cursor_call) return;
  }
  uint8_t page = in.bh() & 7;
  switch (fn) {
    case 0x01:
      set_bda16(bda::kCursorShape, in.cx);
      crtc_regs[crtc::kCursorStart] = in.ch();
      crtc_regs[crtc::kCursorEnd] = in.cl();
      return;
    case 0x02:
      set_cursor(page, in.dh(), in.dl());
      return;
    case 0x03: {
      uint16_t pos = bda16(uint16_t(bda::kCursorPos + 2 * page));
      out.dx = pos;
      out.cx = bda16(bda::kCursorShape);
      return;
    }
    case 0x05: {
      // The active page must change first, or set_cursor would take the new page for a hidden one
      // and leave the cursor registers alone.
      set_bda8(bda::kActivePage, in.al() & 7);
      uint16_t start = uint16_t((in.al() & 7) * kPageBytes / 2);
      crtc_regs[crtc::kStartHigh] = uint8_t(start >> 8);
      crtc_regs[crtc::kStartLow] = uint8_t(start);
      uint16_t pos = bda16(uint16_t(bda::kCursorPos + 2 * (in.al() & 7)));
      set_cursor(in.al() & 7, pos >> 8, pos & 0xFF);
      return;
    }
    case 0x06:
    case 0x07:
      scroll(fn == 0x06, in.al(), in.bh(), in.ch(), in.cl(), in.dh(), in.dl());
      return;
    case 0x08: {
      uint16_t pos = bda16(uint16_t(bda::kCursorPos + 2 * page));
      const uint8_t* cell = text_cell(pos >> 8, pos & 0xFF);
      out.ax = uint16_t(cell[1] << 8 | cell[0]);
      return;
    }
    case 0x09:
    case 0x0A: {
      uint16_t pos = bda16(uint16_t(bda::kCursorPos + 2 * page));
      int start = (pos >> 8) * columns() + (pos & 0xFF);
      int end = start + in.cx;
      // The repeat count stops at the end of the screen rather than wrapping or scrolling, and the
      // cursor stays where it was.
      if (end > kTextRows * columns()) end = kTextRows * columns();
      for (int i = start; i < end; ++i) {
        uint8_t* cell = text_cell(i / columns(), i % columns());
        cell[0] = in.al();
        if (fn == 0x09) cell[1] = in.bl();
      }
      return;
    }
    case 0x0E:
      teletype(in.al());
      return;
    case 0x0F:
      out.set_al(bda8(bda::kVideoMode));
      out.set_ah(uint8_t(columns()));
      out.set_bh(bda8(bda::kActivePage));
      return;
    default:
      return;
  }
}

void Bios::Impl::register_crtc() {
  PortHandler h;
  // The handlers hold a bare pointer to this object, so it must outlive their use by the port bus.
  h.read = [this](uint16_t port) { return crtc_read(port); };
  h.write = [this](uint16_t port, uint8_t value) { crtc_write(port, value); };
  machine.ports().add(crtc::kMonoIndex, crtc::kMonoData, h);
  machine.ports().add(crtc::kMonoModeControl, crtc::kMonoModeControl, h);
  machine.ports().add(crtc::kColourIndex, crtc::kColourData, h);
  machine.ports().add(crtc::kColourModeControl, crtc::kColourModeControl, h);
}

uint8_t Bios::Impl::crtc_read(uint16_t port) {
  switch (port) {
    case crtc::kMonoIndex:
    case crtc::kColourIndex:
      return crtc_index;
    case crtc::kMonoData:
    case crtc::kColourData:
      // The mask keeps the subscript within 0..31, while the index port reads back the full byte
      // written.
      return crtc_regs[crtc_index & 31];
    default:
      return 0xFF;  // the mode-control registers are write-only
  }
}

void Bios::Impl::crtc_write(uint16_t port, uint8_t value) {
  switch (port) {
    case crtc::kMonoIndex:
    case crtc::kColourIndex:
      crtc_index = value;
      return;
    case crtc::kMonoData:
    case crtc::kColourData:
      crtc_regs[crtc_index & 31] = value;
      return;
    default:
      mode_control = value;
      return;
  }
}

}  // namespace pc
