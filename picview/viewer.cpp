/*
 * Runs the viewer from command line to exit: it checks the arguments and the station, sets up the
 * screen, reads the header, draws the picture and then acts on keys until one ends the loop. Each
 * key code passes with its shift flags to dispatch_key, which chooses among three tables; those
 * call the drawing, overlay and dump routines, which share the viewer state vw. Errors end in
 * fatal, which can restore the text screen because the old mode is saved before the picture is
 * opened.
 */
#include "picview/viewer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "picview/display.h"
#include "picview/dump_files.h"
#include "picview/fatal.h"
#include "picview/keyboard.h"
#include "picview/overlay.h"
#include "picview/render.h"
#include "picview/viewer_state.h"
#include "platform/pc.h"

namespace {

constexpr uint16_t kShiftBits = 0x0003;  // right and left Shift
constexpr uint16_t kCtrlBit = 0x0004;

// Indexed by tm_wday, where Sunday is 0.
constexpr const char* kWeekdays[7] = {"Sonntag", "Montag", "Dienstag", "Mittwoch", "Donnerstag", "Freitag", "Samstag"};

// Arrow keys: by 1 cross then frame, with Shift by 10 frame then cross.
bool arrow_step(uint16_t code, int& dx, int& dy) {
  dx = dy = 0;
  switch (code) {
    case kUp: dy = -1; return true;
    case kLeft: dx = -1; return true;
    case kRight: dx = 1; return true;
    case kDown: dy = 1; return true;
    default: return false;
  }
}

// Returns false for a code it does not know, which lets dispatch_key try the Ctrl table.
bool table_a(uint16_t code, bool& exit_loop, bool& start_menu) {
  int dx, dy;
  if (arrow_step(code, dx, dy)) {
    if (vw.cross_shown) move_cross(dx, dy);
    if (vw.frame_shown) move_frame(dx, dy);
    return true;
  }
  switch (code) {
    case kF1: store_mark(); return true;
    case kF2: store_frame(); return true;
    case kF3: toggle_frame(); return true;
    case kF4:
      if (vw.colour_name) load_colour_file(vw.colour_name);
      return true;
    case kF9: zoom_to_crop(); return true;
    case kF10:
      exit_loop = true;
      start_menu = true;
      return true;
    case kHome: frame_home(); return true;
    case kPgUp: resize_frame(20); return true;
    case kPgDn: resize_frame(-20); return true;
    case kIns: resize_frame(2); return true;
    case kDel: resize_frame(-2); return true;
    case kEsc: toggle_cross(); return true;
    default: return false;
  }
}

bool table_b(uint16_t code, bool& exit_loop) {
  int dx, dy;
  if (arrow_step(code, dx, dy)) {
    if (vw.frame_shown) move_frame(dx * 10, dy * 10);
    if (vw.cross_shown) move_cross(dx * 10, dy * 10);
    return true;
  }
  switch (code) {
    case kShiftF1: save_screen_dump(); return true;
    case kShiftF4:
      // Entries 16 and up need no reset, as a colour file can only change 0 to 15.
      for (int i = 0; i < 16; ++i) drv.set_palette_entry(int16_t(i), uint8_t(4 * i), uint8_t(4 * i), uint8_t(4 * i));
      return true;
    case kShiftF9: reset_crop(); return true;
    case kShiftF10: exit_loop = true; return true;
    default: return false;
  }
}

bool table_c(uint16_t code) {
  if (code == kCtrlF9) {
    redraw_one_to_one();
    return true;
  }
  int dx = 0, dy = 0;
  switch (code) {
    case kCtrlLeft: dx = -64; break;
    case kCtrlRight: dx = 64; break;
    case kCtrlUp: dy = -64; break;
    case kCtrlDown: dy = 64; break;
    default: return false;
  }
  if (vw.cross_shown) move_cross(dx, dy);
  return true;
}

}  // namespace

bool dispatch_key(uint16_t code, uint16_t shift_state, bool& start_menu) {
  bool exit_loop = false;
  bool shifted = shift_state & kShiftBits;
  // Shift-arrows have the same codes as plain arrows, so the flags must pick the table; with Shift
  // held, Ctrl is ignored.
  if (!shifted) {
    // Ctrl keys have codes of their own, which table_a rejects, so asking it first takes none of
    // them away.
    if (!table_a(code, exit_loop, start_menu) && (shift_state & kCtrlBit)) table_c(code);
  } else {
    table_b(code, exit_loop);
  }
  return exit_loop;
}

void format_summary(char* out, int room, int width, int height, int rpm, int32_t recv_time) {
  // recv_time counts seconds since 1970 and is shown in local time; tm_mon starts at 0 and tm_year
  // at 1900.
  std::time_t t = std::time_t(recv_time);
  std::tm tm{};
  localtime_r(&t, &tm);
  std::snprintf(out, size_t(room), "%4d x %4d  %4d rpm  %s, %02d.%02d.%d  %02d:%02d:%02d\n", width, height, rpm,
                kWeekdays[tm.tm_wday % 7], tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
                tm.tm_sec);
}

int picview_main(int argc, char** argv) {
  viewer_reset();
  pc::dos_ignore_break();
  if (argc < 2) fatal("CALL: PICVIEW fax_name [configuration_file]", 0);
  vw.fax_name = argv[1];
  vw.colour_name = argc > 2 ? argv[2] : nullptr;
  // "%s.PIC" and "%s.WPC" must fit the 80-byte paths.
  if (std::strlen(vw.fax_name) > kPathRoom - 5) fatal("fax_name longer than 75 characters", 0);
  if (vw.colour_name && std::strlen(vw.colour_name) > kPathRoom - 5)
    fatal("configuration_file longer than 75 characters", 0);
  std::snprintf(vw.pic_path, sizeof vw.pic_path, "%s.WPC", vw.fax_name);

  if (read_station(vw.config) != 0) fatal("file MODE.DAT nescesary (use STATCFG !)", 0);
  char problem[160];
  if (display_problem(vw.config, problem, sizeof problem)) fatal(problem, 0);

  vw.saved_mode = display_init(vw.config);
  overlay_start();

  // Opening for update makes a write-protected picture fail here, before any mark is stored.
  pc::File* f = pc::fopen(vw.pic_path, "r+b");
  if (!f) fatal(vw.pic_path, errno);
  // With errno cleared, a header rejected without a system error prints the file name alone.
  errno = 0;
  if (wpc_read_header(f, vw.header) != 0) {
    int e = errno;
    pc::fclose(f);
    fatal(vw.pic_path, e);
  }
  pc::fclose(f);

  vw.view_w = vw.header.width;
  vw.view_h = vw.header.height;
  vw.view_x0 = vw.view_y0 = 0;

  // One buffer serves the whole run, since a zoom still reads full-width lines.
  if (!allocate_line_buffer()) fatal("out of memory (linbuf)", 0);
  redraw_scaled();

  bool start_menu = false;
  for (;;) {
    uint16_t code;
    // The empty body is enough: read_key idles when no key waits.
    while ((code = read_key()) == 0) {
    }
    if (dispatch_key(code, vw.shift_state, start_menu)) break;
  }

  // Text mode must return before the summary is printed, and -1 keeps a later fatal from setting
  // the mode again.
  drv.set_mode(vw.saved_mode);
  vw.saved_mode = -1;
  char line[128];
  format_summary(line, sizeof line, vw.header.width, vw.header.height, vw.header.rpm, vw.header.recv_time);
  pc::dos_puts(line);
  close_picture();
  if (start_menu) pc::dos_exec_menu("KELDAR");
  pc::dos_exit(0);
}
