// KELDAR, the station menu: starts the programs of the station, offers the
// WPC pictures of the current folder to the picture programs, and is started
// again by them when they end with F10. A text screen in the look of the
// other programs, drawn with the text-screen library.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/keyboard.h"
#include "common/screen.h"
#include "keldar/menu.h"
#include "platform/pc.h"

namespace {

constexpr uint8_t kFirstRow = 4;      // menu rows 4, 6, .. 16
constexpr uint8_t kListRows = 15;     // picture list rows 5..19
constexpr uint8_t kMessageRow = 21;
constexpr uint8_t kHintRow = 23;

// BIOS key words: scan code high, character low.
enum : uint16_t {
  kEnter = 0x1C0D,
  kEsc = 0x011B,
  kBackspace = 0x0E08,
  kUp = 0x4800,
  kDown = 0x5000,
  kPgUp = 0x4900,
  kPgDn = 0x5100,
  kHome = 0x4700,
  kEnd = 0x4F00,
  kShiftF10 = 0x5D00,
};

// INT 16h function 0: waits for a key (a wait point of the machine).
uint16_t read_key() {
  const uint16_t key = kbd_read();
  // Extended keys come with character 0 or 0xE0; only the scan code counts.
  const uint8_t ch = uint8_t(key);
  return ch == 0 || ch == 0xE0 ? uint16_t(key & 0xFF00) : key;
}

uint8_t attr(int role) { return uint8_t(scr_attr[role]); }

void clear_row(uint8_t row) {
  char blank[79];
  std::memset(blank, ' ', 78);
  blank[78] = 0;
  scr_puts_at(row, 1, attr(0), blank);
}

void clear_area(uint8_t first, uint8_t last) {
  for (uint8_t row = first; row <= last; ++row) clear_row(row);
}

void message(const std::string& text) {
  clear_row(kMessageRow);
  if (!text.empty()) scr_puts_centered(text.c_str(), kMessageRow, attr(1));
}

void hint(const char* text) {
  clear_row(kHintRow);
  scr_puts_at(kHintRow, 2, attr(0), text);
}

void draw_entry(int i, bool selected) {
  char line[77];
  std::snprintf(line, sizeof line, " %d  %-9s %-52s", i + 1, kMenu[i].title, kMenu[i].purpose);
  scr_puts_at(uint8_t(kFirstRow + 2 * i), 6, selected ? attr(3) : attr(0), line);
}

void draw_menu(int selected) {
  clear_area(3, 19);
  for (int i = 0; i < kMenuSize; ++i) draw_entry(i, i == selected);
  hint("Up, Down or 1..7: choose   Enter: start   Esc or Shift-F10: end the menu");
}

bool file_exists(const char* name) {
  pc::File* f = pc::fopen(name, "rb");
  if (!f) return false;
  pc::fclose(f);
  return true;
}

// The picture list: returns the chosen file, or "" on Esc.
std::string choose_picture(const MenuEntry& entry) {
  std::vector<std::string> files = pc::dos_find_files(".WPC");
  if (files.empty()) {
    message("no WPC picture in this folder");
    return {};
  }
  int n = int(files.size());
  int selected = 0, top = 0;
  hint("Up, Down, PgUp, PgDn: choose   Enter: start   Esc: back");
  message("");
  for (;;) {
    if (selected < top) top = selected;
    if (selected >= top + kListRows) top = selected - kListRows + 1;
    clear_area(3, 19);
    std::string title = std::string("picture for ") + entry.title + " (" + std::to_string(n) + " in this folder):";
    scr_puts_at(3, 6, attr(2), title.c_str());
    for (int row = 0; row < kListRows && top + row < n; ++row) {
      char line[70];
      std::snprintf(line, sizeof line, "  %-64.64s", files[size_t(top + row)].c_str());
      scr_puts_at(uint8_t(5 + row), 6, top + row == selected ? attr(3) : attr(0), line);
    }
    switch (read_key()) {
      case kUp: selected = selected > 0 ? selected - 1 : 0; break;
      case kDown: selected = selected < n - 1 ? selected + 1 : n - 1; break;
      case kPgUp: selected = selected > kListRows ? selected - kListRows : 0; break;
      case kPgDn: selected = selected + kListRows < n ? selected + kListRows : n - 1; break;
      case kHome: selected = 0; break;
      case kEnd: selected = n - 1; break;
      case kEnter: return files[size_t(selected)];
      case kEsc: return {};
      default: break;
    }
  }
}

// One line of input on the message row, starting from `text`; false on Esc.
bool edit_line(const char* prompt, std::string& text) {
  hint("Enter: start   Backspace: delete   Esc: back");
  const size_t max_length = 76 - std::strlen(prompt);
  for (;;) {
    clear_row(kMessageRow);
    uint16_t end = scr_puts_at(kMessageRow, 2, attr(2), prompt);
    scr_puts_at_cursor(kMessageRow, uint8_t(end & 0xFF), attr(0), text.c_str());
    uint16_t key = read_key();
    if (key == kEnter) return true;
    if (key == kEsc) return false;
    if (key == kBackspace) {
      if (!text.empty()) text.pop_back();
    } else if ((key & 0xFF) >= 0x20 && (key & 0xFF) < 0x7F && text.size() < max_length) {
      text += char(key & 0xFF);
    }
  }
}

// Starts the entry when everything it needs is there; returns otherwise
// with the reason on the message row.
void start(const MenuEntry& entry) {
  if (!pc::dos_program_available(entry.name)) {
    message(std::string(entry.title) + " is not installed");
    return;
  }
  bool needs_station = entry.on_the_pc && std::strcmp(entry.name, "dualterm") != 0;
  if (needs_station && !file_exists("MODE.DAT")) {
    message("no MODE.DAT in this folder: STATCFG writes it");
    return;
  }
  std::string picture, typed = entry.arguments;
  if (entry.needs == Needs::picture) {
    std::string file = choose_picture(entry);
    if (file.empty()) return;
    picture = picture_name(file);
  } else if (entry.needs == Needs::arguments) {
    std::string prompt = std::string(entry.name) + " ";
    if (!edit_line(prompt.c_str(), typed)) {
      message("");
      return;
    }
  }
  std::vector<std::string> args = menu_arguments(entry, picture, file_exists("STANDARD.PAR"), typed);
  scr_clear();
  pc::dos_exec(entry.name, args, !entry.on_the_pc);
}

[[noreturn]] void end_menu() {
  scr_clear();
  pc::dos_exit(0);
}

}  // namespace

int program_main(int, char**) {
  scr_init();
  scr_clear();
  scr_layout("KELDAR V1.0  station menu");
  int selected = 0;
  draw_menu(selected);
  for (;;) {
    uint16_t key = read_key();
    uint8_t ch = uint8_t(key & 0xFF);
    int chosen = -1;
    if (ch >= '1' && ch < '1' + kMenuSize) {
      chosen = ch - '1';
    } else if (key == kEnter) {
      chosen = selected;
    } else if (key == kUp || key == kDown) {
      draw_entry(selected, false);
      selected = (selected + (key == kUp ? kMenuSize - 1 : 1)) % kMenuSize;
      draw_entry(selected, true);
      message("");
      continue;
    } else if (key == kEsc || key == kShiftF10) {
      // Not F10: the programs end with F10, and one pressed twice there
      // must not end the menu too.
      end_menu();
    } else {
      continue;
    }
    selected = chosen;
    message("");
    start(kMenu[selected]);
    draw_menu(selected);
  }
}
