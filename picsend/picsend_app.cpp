/*
 * Runs the sender from start-up to exit. ps_start reads the parameter file, station record and
 * picture header, derives the line geometry, fills the line store and installs the tone driver;
 * ps_main then calls dispatch_key until ps.quit is set. The functions share the globals ps and
 * tone_drv. Order matters in ps_start: prepare_line_store needs the store segment and the line
 * length, and set_speed needs the line length and its index.
 */
#include "picsend/picsend_app.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/screen.h"
#include "common/station.h"
#include "common/wpc.h"
#include "picsend/par_file.h"
#include "picsend/send_state.h"
#include "picsend/sequence.h"
#include "picsend/status_screen.h"
#include "picsend/tone_driver.h"
#include "platform/pc.h"

namespace {

constexpr int kModulationChars = 3;

void enter_modulation(const char* prompt, int16_t& value) {
  // Room for any 16-bit value; a longer one from the parameter file stays
  // whole and only takes no more characters.
  char text[8];
  std::snprintf(text, sizeof text, "%d", value);
  edit_field(prompt, text, kModulationChars);
  // Text without a leading number gives 0, which make_tone_lines turns into a constant tone.
  value = int16_t(std::atoi(text));
}

[[noreturn]] void start_menu() { pc::dos_exec_menu(kMenuProgram); }

void open_picture(const char* name) {
  const std::string path = wpc_path(name);
  if (path.size() >= sizeof ps.picture_path) fatal_error("picture name too long", 0);
  std::snprintf(ps.picture_path, sizeof ps.picture_path, "%s", path.c_str());
  ps.picture_file = pc::fopen(ps.picture_path, "rb");
  if (!ps.picture_file) fatal_error(ps.picture_path, errno);
  // Cleared so that a header refused without a system error is not reported with a stale errno.
  errno = 0;
  if (wpc_read_header(ps.picture_file, ps.header) != 0) fatal_error(ps.picture_path, errno);
  // A line record of no bytes would never end the picture.
  if (ps.header.width < 2) {
    char message[psend::kNameBytes + 64];
    std::snprintf(message, sizeof message, "%s: %s", ps.picture_path, wpc_header_problem(ps.header));
    fatal_error(message, 0);
  }
}

void prepare_line_store() {
  uint16_t uart[tone::kLevels], speaker[tone::kLevels];
  tone_compute_tables(uart, speaker);
  for (int k = 0; k < tone::kLevels; ++k) tone_set_divisors(k, uart[k], speaker[k]);
  tone_drv.store = pc::far_ptr(ps.store_segment, 0);
  // All of it, the filler line too: a break-off during the start tone plays
  // the filler line before the phasing has ever written it.
  std::memset(tone_drv.store, 0, tone::kStoreBytes);
  for (int s = 0; s < tone::kSlots; ++s) tone_set_slot(s, uint16_t(tone::kBlackLine * ps.line_length));
}

}  // namespace

// Only overwrites the records and releases nothing, so shutdown has to run first or the open
// picture file and the store segment are lost.
void picsend_reset() {
  ps_reset();
  tone_drv = ToneDriver{};
  std::memset(staging, 0, sizeof staging);
}

// index must be 0 to 4 and is not checked here. Pixel count and line-end count depend on length
// and speed together: 1808 pixels at index 2 take line_end_counts[1][2], by default 2047.
void set_speed(int index) {
  ps.speed_index = int16_t(index);
  ps.pixel_count = tone_pixel_count(ps.line_length, psend::kDrumSpeeds[index]);
  ps.line_end_count = ps.line_end_counts[ps.length_index][index];
  tone_set_timing(uint16_t(ps.line_length), ps.pixel_count, ps.line_end_count);
  show_speed();
}

void dispatch_key() {
  const uint16_t k = poll_key();
  if (k == 0) return;
  if (k >= '1' && k <= '5') return set_speed(k - '1');
  switch (k) {
    case key::kF1:
      transmit_picture();
      // transmit_picture closes the picture file on every path, so there is nothing left to send
      // again.
      ps.quit = 1;
      break;
    case key::kF5:
      ps.invert_mask ^= psend::kInvertOn;
      show_invert();
      break;
    case key::kF6:
      ps.mirror ^= 1;
      show_mirror();
      break;
    case key::kF8:
      enter_modulation("start-frequency: ", ps.start_modulation);
      show_start();
      break;
    case key::kF10:
      shutdown();
      // Does not return, so control cannot run on into the grey scale case.
      start_menu();
    case key::kShiftF1:
      send_grey_scale();
      break;
    case key::kShiftF8:
      enter_modulation("stop-frequency: ", ps.stop_modulation);
      show_stop();
      break;
    case key::kShiftF10:
      shutdown();
      pc::dos_exit(0);
    case key::kCtrlP:
      write_par();
      break;
    default:
      break;
  }
}

void ps_start(int argc, char** argv) {
  pc::dos_ignore_break();
  scr_init();
  scr_clear();
  scr_layout(psscr::kTitle);
  if (argc < 2) fatal_error("CALL: PICSEND wpc_nome [file di configuraz]", 0);
  ps.menu_on_exit = argc > 3;

  if (argc < 3)
    read_par("STANDARD");
  else if (std::strcmp(argv[2], "0") != 0)
    read_par(argv[2]);

  if (read_station(ps.station) != 0) fatal_error("file MODE.DAT necessario(usa STATCFG !)", 0);
  ps.port_index = int16_t(ps.station.serial_port - 1);
  ps.irq = ps.station.serial_irq;

  show_state(0);
  show_speed();
  show_invert();
  show_start();
  show_stop();
  show_mirror();

  ps.store_segment = pc::dos_alloc(psend::kStoreParagraphs);
  if (ps.store_segment == 0) fatal_error("out of memory (dos_mem)", 0);
  // Tells shutdown that there is a segment to free; driver_state does the same for the driver
  // further down.
  ps.store_state = 0;

  open_picture(argv[1]);
  // A width of 1104 still fits the short line, while 1105 takes the 1808-pixel one.
  ps.length_index = ps.header.width > psend::kLineLengths[0] ? 1 : 0;
  ps.line_length = psend::kLineLengths[ps.length_index];

  tone_set_invert(uint8_t(ps.invert_mask));
  prepare_line_store();

  ps.phasing_width = int16_t(ps.line_length / 20);
  // The margin is in packed bytes of two pixels. On a 1104 line the pulse is 55 pixels, so a width
  // of 1024 fits in the other 1049 and gets 27 bytes, or 54 pixels; a width of 1100 does not and
  // starts at 0.
  ps.picture_margin = ps.line_length - ps.phasing_width >= ps.header.width ? int16_t(ps.phasing_width / 2) : 0;

  ps.irq_vector = station_irq_vector(ps.irq);
  ps.irq_unmask = station_irq_unmask(ps.irq);
  ps.irq_mask = uint8_t(~ps.irq_unmask);
  tone_set_irq(ps.irq_vector, ps.irq_unmask, ps.irq_mask);

  set_speed(ps.speed_index);
  if (tone_install(ps.store_segment, uint16_t(ps.port_index)) != 0) fatal_error("initialisation error", 0);
  ps.driver_state = 0;
  tone_key_off();
  show_status("");
}

void ps_main(int argc, char** argv) {
  ps_start(argc, argv);
  while (!ps.quit) dispatch_key();

  shutdown();
  // ps.quit is set only by a transmission, and F10 and Shift-F10 leave from within dispatch_key,
  // so the third argument takes effect only here.
  if (ps.menu_on_exit) start_menu();
  pc::dos_exit(0);
}
