/*
 * Ends the program on an error, leaving graphics mode before the message is printed.
 */
#include "picview/fatal.h"

#include <cstring>

#include "picview/display.h"
#include "picview/viewer_state.h"
#include "platform/pc.h"

void close_picture() {
  // The value -1 means closed, so a repeated call does nothing.
  if (vw.pic_file != -1) {
    pc::dos_close(vw.pic_file);
    vw.pic_file = -1;
  }
}

void fatal(const char* message, int errnum) {
  close_picture();
  if (vw.saved_mode != -1) {
    drv.set_mode(vw.saved_mode);
    vw.saved_mode = -1;
  }
  if (errnum != 0)
    pc::dos_printf("%s: %s\n\n", message, std::strerror(errnum));
  else
    pc::dos_printf("%s\n", message);
  pc::dos_exit(1);
}
