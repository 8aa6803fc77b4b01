// DUALTERM, the stand-alone RTTY and Morse terminal.
#include <cstring>

#include "dualterm/console.h"
#include "dualterm/keys.h"
#include "dualterm/output.h"
#include "dualterm/state.h"
#include "platform/pc.h"
#include "platform/program_help.h"
#include "platform/rx_interface.h"

int program_main(int argc, char** argv) {
  // The DOS way of asking; --help is the platform's.
  if (argc > 1 && std::strcmp(argv[1], "/?") == 0) {
    pc::dos_puts("usage: dualterm [P [V]]\n");
    pc::dos_puts(pc::program_help().description);
    pc::dos_exit(0);
  }
  uint8_t tail[128];
  build_command_tail(argc, argv, tail);
  rt_reset();
  // The write file is closed however the program ends.
  pc::at_exit(close_file);
  dualterm_start(tail);
  // The start-up message ends start-up; the main loop follows.
  static_cast<void>(show_status(" MORSE-VERSION  "));
  main_loop();
}

// The tone interface follows the mode (its detector), the shift HI / LO,
// the baud rate and the received Morse speed (`unit` is the dot in eighths
// of a 1024.2 Hz tick), as F10, the keys and the decoder set them.
pc::RxInterface pc::program_rx_interface() {
  return {RxInterface::Kind::tone, [] {
            return RxTuning{!rtty_family(), 1275, rt.shift_index == 0 ? 850.0 : 170.0,
                            1193182.0 / (2.0 * rt.half_bit_divisor), rt.unit / 8.0 / 1024.2, rt.data_bits,
                            rt.rx_polarity == 0 ? 1 : 0};
          }};
}
