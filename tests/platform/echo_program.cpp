// A small program on the platform for the end-to-end tests of the shared
// main: shows its arguments and the DOS clock, echoes each key as its key
// code until Esc, then prints, exits or starts the menu program as its first
// argument asks.
#include <cstring>

#include "platform/keys.h"
#include "platform/pc.h"

int program_main(int argc, char** argv) {
  pc::dos_printf("args");
  for (int i = 1; i < argc; ++i) pc::dos_printf(" [%s]", argv[i]);
  pc::dos_printf("\n");
  pc::DosDate d = pc::dos_get_date();
  pc::DosTime t = pc::dos_get_time();
  pc::dos_printf("date %04d-%02d-%02d %02d:%02d:%02d\n", d.year, d.month, d.day, t.hour, t.minute, t.second);
  const char* ready = "READY \xC9\xCD\xBB";
  for (int i = 0; ready[i]; ++i) {
    pc::pokeb(0xB800, uint16_t((20 * 80 + i) * 2), uint8_t(ready[i]));
    pc::pokeb(0xB800, uint16_t((20 * 80 + i) * 2 + 1), 0x1E);
  }
  for (;;) {
    pc::Regs in, out;
    in.ax = 0x0000;
    pc::int86(0x16, in, out);
    uint16_t code = pc::key_code(out.ax);
    pc::dos_printf("key %u\n", code);
    if (code == 539) break;
  }
  const char* what = argc > 1 ? argv[1] : "";
  if (std::strcmp(what, "print") == 0) {
    for (const char* p = "PRN\r\n"; *p; ++p) {
      pc::Regs in, out;
      in.ax = uint8_t(*p);
      pc::int86(0x17, in, out);
    }
  }
  if (std::strcmp(what, "exec") == 0) pc::dos_exec_menu("KELDAR");
  if (std::strcmp(what, "exit5") == 0) pc::dos_exit(5);
  return 0;
}
