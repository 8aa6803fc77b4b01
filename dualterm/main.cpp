// The stand-alone terminal is not built yet: say so plainly instead of
// pretending to run.
#include "platform/pc.h"

int program_main(int, char**) {
  pc::dos_puts("dualterm: the stand-alone RTTY and Morse terminal is not part of this build yet\r\n");
  pc::dos_exit(1);
}
