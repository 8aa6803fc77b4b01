/*
 * Turns the active text page, character and attribute bytes in turn, into UTF-8 lines and writes
 * them to a file, or leaves the job to the BIOS's graphics dump. The exit dump first checks
 * whether the page is blank and, if so, formats the copy the BIOS kept. Otherwise it takes the
 * ordinary path, which falls back to text when the graphics dump returns false.
 */
#include "platform/screen_dump.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/bios.h"
#include "platform/cp437.h"
#include "platform/machine.h"

namespace pc {
namespace {

constexpr int kRows = 25;
constexpr int kColumns = 80;

bool ends_with_png(const std::string& path) {
  if (path.size() < 4) return false;
  std::string tail = path.substr(path.size() - 4);
  // tolower is undefined for negative char values, hence the cast.
  for (char& c : tail) c = char(std::tolower(uint8_t(c)));
  return tail == ".png";
}

const uint8_t* text_page(Machine& machine) {
  uint32_t base = uint32_t(machine.bios().text_segment()) * 16;
  // Each page takes 0x1000 bytes: with segment 0xB800 and page 2 the address is 0xB8000 + 0x2000 =
  // 0xBA000.
  uint32_t page = uint32_t(machine.ram(0x400u + bda::kActivePage)[0] & 7) * 0x1000;
  return machine.ram(base + page);
}

// Looks at characters only, so a screen cleared to a coloured background still counts as blank.
bool blank(const uint8_t* cells) {
  for (int i = 0; i < kRows * kColumns; ++i)
    if (cells[2 * i] != ' ' && cells[2 * i] != 0) return false;
  return true;
}

std::string cells_utf8(const uint8_t* cells, DumpAttributes attributes) {
  std::string out;
  out.reserve(kRows * (kColumns * 3 + 1));
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kColumns; ++c) append_cp437_utf8(out, cells[(r * kColumns + c) * 2]);
    out += '\n';
  }
  if (attributes == DumpAttributes::yes) {
    static const char kHex[] = "0123456789ABCDEF";
    out += '\n';
    for (int r = 0; r < kRows; ++r) {
      for (int c = 0; c < kColumns; ++c) {
        uint8_t a = cells[(r * kColumns + c) * 2 + 1];
        out += kHex[a >> 4];
        out += kHex[a & 15];
      }
      out += '\n';
    }
  }
  return out;
}

bool write_text(const std::string& path, const std::string& text) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::fprintf(stderr, "screen dump %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // fclose stands first so that the file is closed even after a short write; its result counts
  // because buffered data may fail only then.
  ok = std::fclose(f) == 0 && ok;
  if (!ok) std::fprintf(stderr, "screen dump %s: %s\n", path.c_str(), std::strerror(errno));
  return ok;
}

}  // namespace

std::string text_screen_utf8(Machine& machine, DumpAttributes attributes) {
  return cells_utf8(text_page(machine), attributes);
}

bool write_screen_dump(Machine& machine, const std::string& path, DumpAttributes attributes) {
  Bios& bios = machine.bios();
  if ((!bios.text_mode() || ends_with_png(path)) && bios.graphics_dump(path)) return true;
  return write_text(path, text_screen_utf8(machine, attributes));
}

bool write_exit_screen_dump(Machine& machine, const std::string& path, DumpAttributes attributes) {
  Bios& bios = machine.bios();
  // The size test below keeps cells_utf8, which reads a fixed 4000 bytes, from running past an
  // empty or shorter copy.
  const std::vector<uint8_t>& before = bios.screen_before_clear();
  if (bios.text_mode() && !ends_with_png(path) && blank(text_page(machine)) &&
      before.size() == size_t(kRows * kColumns * 2))
    return write_text(path, cells_utf8(before.data(), attributes));
  return write_screen_dump(machine, path, attributes);
}

void set_graphics_dump_hook(Machine& machine, std::function<bool(const std::string& path)> hook) {
  machine.bios().set_graphics_dump_hook(std::move(hook));
}

}  // namespace pc
