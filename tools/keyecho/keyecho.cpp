// keyecho [LOG]: shows each key as BIOS key word, program key code and shift
// flags, and appends "code shift" lines to LOG. Draws a frame and the 16
// colours so a terminal's glyphs and colours can be checked. Typing "quit"
// ends it.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/keys.h"
#include "platform/pc.h"

namespace {

void put(int row, int column, uint8_t attr, const char* text) {
  uint8_t* video = pc::far_ptr(0xB800, 0);
  for (int i = 0; text[i] && column + i < 80; ++i) {
    video[(row * 80 + column + i) * 2] = uint8_t(text[i]);
    video[(row * 80 + column + i) * 2 + 1] = attr;
  }
}

void draw_frame() {
  char top[81], mid[81], bottom[81];
  std::memset(top, 0xCD, 80), std::memset(mid, ' ', 80), std::memset(bottom, 0xCD, 80);
  top[0] = char(0xC9), top[79] = char(0xBB), mid[0] = mid[79] = char(0xBA);
  bottom[0] = char(0xC8), bottom[79] = char(0xBC);
  top[80] = mid[80] = bottom[80] = 0;
  put(0, 0, 0x07, top);
  for (int r = 1; r < 24; ++r) put(r, 0, 0x07, mid);
  put(24, 0, 0x07, bottom);
  put(1, 2, 0x0E, "keyecho: every key as the programs see it; type quit to end");
  for (int c = 0; c < 16; ++c) {
    char label[4];
    std::snprintf(label, sizeof label, "%X", c);
    put(3, 2 + 3 * c, uint8_t(c << 4 | (c == 0 ? 7 : 0)), label);  // background c
    put(4, 2 + 3 * c, uint8_t(c), "\xDB\xDB");                        // foreground c
  }
  put(5, 2, 0x07, "\xB0\xB1\xB2\xDB \x01\x02\x03\x04\x05\x06 \x18\x19\x1A\x1B");
}

}  // namespace

int program_main(int argc, char** argv) {
  pc::dos_ignore_break();
  pc::Regs in, out;
  in.ax = 0x0003;
  pc::int86(0x10, in, out);
  draw_frame();
  FILE* log = argc > 1 ? std::fopen(argv[1], "a") : nullptr;
  std::string typed;
  int row = 7;
  for (;;) {
    in.ax = 0x0000;
    pc::int86(0x16, in, out);
    uint16_t word = out.ax;
    in.ax = 0x0200;
    pc::int86(0x16, in, out);
    uint8_t shift = out.al();
    uint16_t code = pc::key_code(word);
    char line[80];
    std::snprintf(line, sizeof line, "key word %04X  code %3u  shift %02X          ", word, code, shift);
    put(row, 2, 0x0A, line);
    row = row >= 22 ? 7 : row + 1;
    if (log) {
      std::fprintf(log, "%u %u\n", code, shift);
      std::fflush(log);
    }
    uint8_t ch = uint8_t(word);
    typed += ch >= 0x20 ? char(ch) : '\0';
    if (typed.size() > 4) typed.erase(0, typed.size() - 4);
    if (typed == "quit") break;
  }
  if (log) std::fclose(log);
  pc::dos_exit(0);
}
