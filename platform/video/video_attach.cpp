/*
 * Reads the display fields of the station record and wires a card into a machine. Each handler
 * holds a shared pointer to the same card, so ports, memory window, INT 10h hook and screen dump
 * all act on one state. The window, if wanted, starts last, when the hooks are in place.
 */
#include "platform/video/video_attach.h"

#include <cstdio>

#include "platform/bios.h"
#include "platform/machine.h"
#include "platform/port_bus.h"
#include "platform/video/png_dump.h"
#include "platform/video/sdl_window.h"

namespace pc::video {

std::optional<StationDisplay> read_station_display(const char* path) {
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return std::nullopt;
  uint8_t b[10] = {};
  size_t n = std::fread(b, 1, sizeof b, f);
  std::fclose(f);
  (void)n;  // a short record leaves the rest zero, as the readers see it
  // Words are little-endian and signed: bytes 20 03 (hex) give 0x0320 = 800. Words 1 and 2 are
  // width and height, 3 the adapter class, 4 the chip; a size left at zero makes find_mode refuse
  // extended modes.
  auto word = [&b](int i) { return int(int16_t(b[2 * i] | b[2 * i + 1] << 8)); };
  return StationDisplay{word(3), word(4), word(1), word(2)};
}

std::shared_ptr<VideoAdapter> attach_video(Machine& machine, WindowKind window,
                                           std::function<std::optional<StationDisplay>()> station) {
  if (!station) station = [] { return read_station_display(); };
  auto card = std::make_shared<VideoAdapter>(std::move(station));
  card->set_ram(machine.ram(0));
  card->set_current_mode(machine.bios().video_mode());
  PortHandler h;
  h.read = [card](uint16_t port) { return card->in(port); };
  h.write = [card](uint16_t port, uint8_t value) { card->out(port, value); };
  PortBus& bus = machine.ports();
  bus.add(vga::kAttrIndex, vga::kGcData, h);  // 0x3C0..0x3CF, with the Tseng segment select 0x3CD
  bus.add(vga::kInputStatus1, vga::kInputStatus1, h);
  bus.add(svga::kAtiIndex, svga::kAtiData, h);
  // The Hercules mode control and CRT controller ports belong to the text
  // BIOS until a program allows graphics through the configuration switch.
  auto herc_ports = std::make_shared<bool>(false);
  h.write = [card, herc_ports, &machine](uint16_t port, uint8_t value) {
    card->out(port, value);
    // The shared flag makes this happen once, however often the program writes the switch;
    // clearing the bit later does not give the ports back.
    if (port == herc::kConfig && (value & herc::kConfigAllowGraphics) && !*herc_ports) {
      *herc_ports = true;
      PortHandler hh;
      hh.read = [card](uint16_t p) { return card->in(p); };
      hh.write = [card](uint16_t p, uint8_t v) { card->out(p, v); };
      machine.ports().add(herc::kCrtcIndex, herc::kCrtcData, hh);
      machine.ports().add(herc::kModeControl, herc::kModeControl, hh);
    }
  };
  bus.add(herc::kConfig, herc::kConfig, h);

  MemoryWindow w;
  w.read = [card](uint32_t linear) { return card->read(linear); };
  w.write = [card](uint32_t linear, uint8_t value) { card->write(linear, value); };
  machine.map_window(kWindowBase, kWindowEnd, w);

  card->set_bios_mode_set([&machine](uint8_t mode) {
    Regs in, out;
    // A one-byte mode leaves AH zero, which selects the mode set function.
    in.ax = mode;
    machine.bios().interrupt(0x10, in, out);
  });
  machine.bios().set_video_mode_hook([card](Regs& in, Regs& out) {
    // Text modes must be caught before int10, where find_mode could take them for extended modes.
    // Bit 7, the request to keep memory, is masked off, so 83h counts as mode 3.
    if (in.ah() == 0x00 && ((in.al() & 0x7F) == 3 || (in.al() & 0x7F) == 7 || (in.al() & 0x7F) == 2)) {
      card->text_mode_set(in.al() & 0x7F);
      return true;
    }
    return card->int10(in, out);
  });
  machine.bios().set_graphics_dump_hook([card](const std::string& path) {
    Screen s;
    return card->render(s) && write_png(s, path);
  });
  if (window == WindowKind::sdl) start_sdl_window(machine, card);
  return card;
}

}  // namespace pc::video
