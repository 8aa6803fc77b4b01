#include "platform/tty/tty_front_end.h"

#include "platform/bios.h"
#include "platform/cp437.h"
#include "platform/machine.h"
#include "platform/stop.h"

#include <curses.h>
#include <langinfo.h>
#include <poll.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>
#undef lines  // term.h's capability macros clash with ordinary names
#undef columns

#include <atomic>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstring>
#include <string>
#include <thread>

namespace pc {

namespace {

// Terminal state kept for the crash path (platform/stop.h), which may only
// use async-signal-safe calls: the saved modes and a prepared reset string.
struct termios g_saved_modes;
std::atomic<bool> g_have_modes{false};
char g_reset[256];
std::atomic<size_t> g_reset_len{0};
// Where keys come from: standard input, or the terminal itself when audio
// is piped in there (arecord | teleterm --rx -).
int g_key_fd = STDIN_FILENO;
FILE* g_key_file = nullptr;

void restore_raw_terminal() {
  if (size_t n = g_reset_len.exchange(0)) (void)!write(STDOUT_FILENO, g_reset, n);
  if (g_have_modes.exchange(false)) tcsetattr(g_key_fd, TCSAFLUSH, &g_saved_modes);
}

void append_cap(const char* cap) {
  const char* s = tigetstr(const_cast<char*>(cap));
  if (!s || s == reinterpret_cast<char*>(-1)) return;
  size_t n = std::strlen(s), used = g_reset_len.load();
  if (used + n < sizeof g_reset) {
    std::memcpy(g_reset + used, s, n);
    g_reset_len = used + n;
  }
}

double host_seconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// PC colour number to curses colour number.
constexpr short kCursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN, COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

}  // namespace

TtyFrontEnd::TtyFrontEnd(Machine& machine) : machine_(machine) {
  if (!isatty(STDIN_FILENO) && isatty(STDOUT_FILENO) && !g_key_file) g_key_file = std::fopen("/dev/tty", "re");
  g_key_fd = g_key_file ? fileno(g_key_file) : STDIN_FILENO;
  if (!isatty(g_key_fd) || !isatty(STDOUT_FILENO))
    throw std::runtime_error("the terminal screen needs a terminal on standard input and output (use --screen headless)");
  // Wide characters need a UTF-8 locale; without it every box character
  // would come out blank.
  std::setlocale(LC_ALL, "");
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
  // Only the character set may follow the user: the programs read and print
  // numbers with a decimal point, as their files are written.
  std::setlocale(LC_NUMERIC, "C");
  bool have_modes = tcgetattr(g_key_fd, &g_saved_modes) == 0;
  set_escdelay(25);
  if (g_key_file ? !newterm(nullptr, stdout, g_key_file) : !initscr())
    throw std::runtime_error("cannot start the terminal screen");
  active_ = true;
  raw();
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  meta(stdscr, TRUE);
  intrflush(stdscr, FALSE);
  // The xterm sequences for Home and End that some terminfo entries lack.
  define_key("\033[1~", KEY_HOME);
  define_key("\033[4~", KEY_END);
  keys_ = tty::KeyMap();
  if (has_colors()) {
    start_color();
    colours16_ = COLORS >= 16 && COLOR_PAIRS >= 129;
    if (colours16_) {
      for (int bg = 0; bg < 8; ++bg)
        for (int fg = 0; fg < 16; ++fg)
          init_pair(short(1 + fg + 16 * bg), short(kCursesColour[fg & 7] + (fg & 8)), kCursesColour[bg]);
    } else {
      for (int bg = 0; bg < 8; ++bg)
        for (int fg = 0; fg < 8; ++fg) {
          int index = bg * 8 + fg;
          int pair = index == 7 ? 0 : index == 0 ? 7 : index;  // pair 0 is white on black
          if (pair) init_pair(short(pair), kCursesColour[fg], kCursesColour[bg]);
        }
    }
  }
  append_cap("sgr0");
  append_cap("cnorm");
  append_cap("rmkx");
  append_cap("rmcup");
  g_have_modes = have_modes;
  stop::add_emergency_reset(stop::ResetStage::terminal, restore_raw_terminal);
}

TtyFrontEnd::~TtyFrontEnd() { shutdown(); }

void TtyFrontEnd::shutdown() {
  if (!active_) return;
  active_ = false;
  std::string left = text_left_on_screen();
  endwin();
  g_reset_len = 0;
  g_have_modes = false;
  std::fputs(left.c_str(), stdout);
  std::fflush(stdout);
}

// On the PC the text screen stays as the program left it: a summary line or
// an error printed after the program restored text mode is what the user
// reads. The host terminal gets those rows back once curses lets go of it.
std::string TtyFrontEnd::text_left_on_screen() const {
  Bios& bios = machine_.bios();
  if (!bios.text_mode()) return "";
  const uint8_t* video = machine_.ram(uint32_t(bios.text_segment()) << 4);
  std::string out;
  int last_row = -1;
  std::string rows[kRows];
  for (int r = 0; r < kRows; ++r) {
    int end = kColumns;
    while (end > 0 && (video[2 * (r * kColumns + end - 1)] == ' ' || video[2 * (r * kColumns + end - 1)] == 0)) --end;
    for (int c = 0; c < end; ++c) append_cp437_utf8(rows[r], video[2 * (r * kColumns + c)]);
    if (end > 0) last_row = r;
  }
  for (int r = 0; r <= last_row; ++r) out += rows[r] + "\n";
  return out;
}

void TtyFrontEnd::poll() {
  if (!active_) return;
  if (!keys_quiet_ || ++quiet_polls_ >= kQuietPollsPerRead) read_keys();
  keys_quiet_ = false;
  feed_keys();
  double now = host_seconds();
  if (full_redraw_ || now - last_frame_ >= kFrameSeconds) {
    last_frame_ = now;
    redraw(full_redraw_);
  }
}

// Sleeps watching the key descriptor: an idle batch then needs no call of
// curses for its keys, and a key is served when it comes, not at the next
// batch.
bool TtyFrontEnd::sleep_until(std::chrono::steady_clock::time_point until) {
  using namespace std::chrono;
  // A key that woke the last sleep and is not read yet (the poll was not
  // run), or input that curses did not take, would end every sleep at once.
  if (!active_ || key_unread_ || woke_for_nothing_) {
    woke_for_nothing_ = false;
    return FrontEnd::sleep_until(until);
  }
  auto left = duration_cast<nanoseconds>(until - steady_clock::now()).count();
  if (left < 0) left = 0;
  timespec wait{time_t(left / 1000000000), long(left % 1000000000)};
  pollfd p{g_key_fd, POLLIN, 0};
  int r = ppoll(&p, 1, &wait, nullptr);
  if (r > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) {
    // A terminal that has gone stays ready: sleeping on it would spin.
    std::this_thread::sleep_until(until);
    return false;
  }
  if (r < 0 && errno != EINTR) return FrontEnd::sleep_until(until);
  keys_quiet_ = r == 0;
  key_unread_ = r > 0;
  return r != 0;  // a key, or a signal (a resize, a stop)
}

void TtyFrontEnd::read_keys() {
  quiet_polls_ = 0;
  woke_for_nothing_ = key_unread_;
  key_unread_ = false;
  wint_t ch;
  int kind;
  while ((kind = wget_wch(stdscr, &ch)) != ERR) {
    woke_for_nothing_ = false;
    if (kind == KEY_CODE_YES && ch == KEY_RESIZE) {
      full_redraw_ = true;
      continue;
    }
    bool alt = false;
    if (kind == OK && ch == 27 && !keys_.in_chord()) {
      // Alt arrives as Esc with the key right behind it; a lone Esc has
      // nothing behind it once curses' Esc delay has passed.
      wint_t next;
      int next_kind = wget_wch(stdscr, &next);
      if (next_kind == ERR) {
        pending_.push_back(key_for_char(27));
        continue;
      }
      alt = true;
      ch = next;
      kind = next_kind;
    }
    tty::TermKey key{kind == KEY_CODE_YES, int(ch)};
    if (paddle_keys_ && !alt && !keys_.in_chord()) {
      if (tty::same_key(key, paddle_keys_->dot)) {
        paddle_->press(PaddleHold::dot);
        continue;
      }
      if (tty::same_key(key, paddle_keys_->dash)) {
        paddle_->press(PaddleHold::dash);
        continue;
      }
    }
    if (!key.is_code && ch > 0xFF) continue;  // no code page 437 key for it
    if (auto stroke = keys_.translate(key, alt)) pending_.push_back(*stroke);
  }
}

void TtyFrontEnd::set_paddle_keys(const tty::PaddleKeys& keys, PaddleInput& paddle, VTime hold) {
  paddle_keys_ = keys;
  paddle_ = std::make_unique<PaddleHold>(machine_, paddle, hold);
}

void TtyFrontEnd::feed_keys() {
  Bios& bios = machine_.bios();
  while (!pending_.empty()) {
    const KeyStroke& k = pending_.front();
    if (!bios.push_key(k.key_word, k.shift_bits)) break;  // buffer full: the key waits
    pending_.pop_front();
  }
}

void TtyFrontEnd::show_too_small() {
  erase();
  std::string a = "The terminal is " + std::to_string(COLS) + " x " + std::to_string(LINES) + ".";
  std::string b = "This program needs 80 x 25: please enlarge the window.";
  mvaddnstr(LINES / 2 - 1, 0, a.c_str(), COLS);
  mvaddnstr(LINES / 2, 0, b.c_str(), COLS);
  refresh();
}

void TtyFrontEnd::draw_cell(int row, int column, Cell cell, bool mono) {
  wchar_t text[2] = {wchar_t(cp437_to_unicode(cell.ch)), 0};
  attr_t attrs = A_NORMAL;
  short pair = 0;
  const uint8_t a = cell.attr;
  if (a & 0x80) attrs |= A_BLINK;
  if (mono) {
    // Monochrome adapter: underline for foreground 1, reverse for 0x70,
    // nothing visible for 0x00/0x08, intensity bit 3.
    if ((a & 0x77) == 0x70) attrs |= A_REVERSE;
    else if ((a & 0x77) == 0) text[0] = L' ';
    else if ((a & 0x07) == 0x01) attrs |= A_UNDERLINE;
    if (a & 0x08) attrs |= A_BOLD;
  } else if (has_colors()) {
    int fg = a & 0x0F, bg = (a >> 4) & 0x07;
    if (colours16_) {
      pair = short(1 + fg + 16 * bg);
    } else {
      int index = bg * 8 + (fg & 7);
      pair = short(index == 7 ? 0 : index == 0 ? 7 : index);
      if (fg & 8) attrs |= A_BOLD;
    }
  } else if ((a & 0x70) > ((a & 0x07) << 4)) {
    attrs |= A_REVERSE;
  }
  cchar_t cc;
  setcchar(&cc, text, attrs, pair, nullptr);
  mvadd_wch(row, column, &cc);
}

void TtyFrontEnd::redraw(bool force) {
  full_redraw_ = false;
  if (LINES < kRows || COLS < kColumns) {
    if (!too_small_ || force) show_too_small();
    too_small_ = true;
    return;
  }
  if (too_small_) {
    too_small_ = false;
    force = true;
    erase();
  }
  Bios& bios = machine_.bios();
  if (!bios.text_mode()) {
    if (force) {
      erase();
      mvaddstr(0, 0, "The program shows a graphics screen,");
      mvaddstr(1, 0, machine_.graphics_shown().c_str());
      refresh();
    }
    // The text screen comes back whole (filled once, not every frame).
    if (!graphics_) shown_.fill(Cell{0xFF, 0xFF});
    graphics_ = true;
    return;
  }
  graphics_ = false;
  const bool mono = bios.video_mode() == 7;
  const uint8_t* video = machine_.ram(uint32_t(bios.text_segment()) << 4);
  bool changed = false;
  for (int r = 0; r < kRows; ++r) {
    // Most frames change a row or two, an idle one none: a row that is
    // as shown costs one comparison of its 160 bytes.
    const uint8_t* row = video + 2 * r * kColumns;
    Cell* shown = shown_.data() + r * kColumns;
    if (!force && std::memcmp(row, shown, sizeof(Cell) * kColumns) == 0) continue;
    for (int c = 0; c < kColumns; ++c) {
      Cell cell{row[2 * c], row[2 * c + 1]};
      if (!force && cell == shown[c]) continue;
      shown[c] = cell;
      draw_cell(r, c, cell, mono);
      changed = true;
    }
  }
  // Cursor of page 0 from the data area; start-line bit 5 set hides it.
  const uint8_t* bda = machine_.ram(0x400);
  int column = bda[bda::kCursorPos], row = bda[bda::kCursorPos + 1];
  bool hidden = (bda[bda::kCursorShape + 1] & 0x20) || row >= kRows || column >= kColumns;
  int cursor = hidden ? -1 : row * kColumns + column;
  if (changed || force || cursor != last_cursor_) {
    curs_set(hidden ? 0 : 1);
    if (!hidden) move(row, column);
    last_cursor_ = cursor;
    refresh();
  }
}

std::shared_ptr<FrontEnd> make_tty_front_end(Machine& machine) { return std::make_shared<TtyFrontEnd>(machine); }

}  // namespace pc
