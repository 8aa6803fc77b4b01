// INT 10h services of the graphics card: mode set and query in graphics
// modes, the palette and DAC calls of function 10h (with colour paging), and
// the Video Seven extended calls 6F00h, 6F04h and 6F05h.
#include "platform/video/video_adapter.h"

namespace pc::video {
namespace {
constexpr uint16_t kV7Id = 0x5637;  // "V7" in BX after 6F00h
}

bool VideoAdapter::palette_call(const Regs& in, Regs& out) {
  switch (in.al()) {
    case 0x00:  // set palette register BL to BH
      palette_.set_attr(in.bl() & 0x0F, in.bh() & 0x3F);
      break;
    case 0x01:  // overscan colour
      palette_.set_attr(0x11, in.bh());
      break;
    case 0x07:
      out.set_bh(palette_.attr(in.bl() & 0x0F));
      break;
    case 0x10:  // DAC entry BX = DH, CH, CL
      palette_.set_dac(uint8_t(in.bx), {in.dh(), in.ch(), in.cl()});
      break;
    case 0x13: {  // colour paging
      uint8_t mc = palette_.attr(vga::kAttrModeControl);
      if (in.bl() == 0x00) {
        palette_.set_attr(vga::kAttrModeControl, uint8_t(in.bh() & 1 ? mc | vga::kP54S : mc & ~vga::kP54S));
      } else if (in.bl() == 0x01) {
        bool sixteen_pages = mc & vga::kP54S;
        palette_.set_attr(vga::kAttrColourSelect, sixteen_pages ? (in.bh() & 0x0F) : uint8_t((in.bh() & 0x03) << 2));
      }
      break;
    }
    case 0x15: {
      vga::Rgb6 c = palette_.dac(uint8_t(in.bx));
      out.set_dh(c.r);
      out.set_ch(c.g);
      out.set_cl(c.b);
      break;
    }
    case 0x1A: {
      uint8_t mc = palette_.attr(vga::kAttrModeControl);
      uint8_t select = palette_.attr(vga::kAttrColourSelect);
      bool sixteen_pages = mc & vga::kP54S;
      out.set_bl(sixteen_pages ? 1 : 0);
      out.set_bh(sixteen_pages ? (select & 0x0F) : uint8_t((select >> 2) & 3));
      break;
    }
    default:
      return false;
  }
  ++generation_;
  return true;
}

bool VideoAdapter::int10(const Regs& in, Regs& out) {
  uint8_t fn = in.ah();
  if (fn == 0x00) return set_mode(in.al() & 0x7F, !(in.al() & 0x80));
  if (fn == 0x10) return palette_call(in, out);
  if (fn == 0x6F) {
    load_station();
    if (banks_.chip() != svga::Chip::video7) return false;
    switch (in.al()) {
      case 0x00:
        out.bx = kV7Id;
        return true;
      case 0x04:
        out.set_al(mode_.number);
        return true;
      case 0x05:
        if (bios_mode_set_)
          bios_mode_set_(in.bl());
        else
          set_mode(in.bl() & 0x7F, !(in.bl() & 0x80));
        return true;
      default:
        return false;
    }
  }
  if (mode_.layout == Layout::text) return false;
  if (fn == 0x0F) {
    out.set_al(mode_.number);
    out.set_ah(uint8_t(mode_.width / 8));
    out.set_bh(0);
    return true;
  }
  // Cursor, scroll and text calls in a graphics mode draw nothing here.
  return fn == 0x02 || fn == 0x03 || fn == 0x06 || fn == 0x07 || fn == 0x09 || fn == 0x0A || fn == 0x0E;
}

}  // namespace pc::video
