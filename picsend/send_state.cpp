#include "picsend/send_state.h"

#include "common/screen.h"
#include "picsend/tone_driver.h"
#include "platform/pc.h"

SendState ps;

void ps_reset() { ps = SendState{}; }

void shutdown() {
  // Before the driver is installed the speaker gate and the port's PIC mask
  // bit are not ours to change.
  if (ps.driver_state == 0) tone_key_off();
  if (tone_drv.uart_base != 0) tone_set_ptt(0);
  if (ps.driver_state == 0) {
    tone_remove();
    ps.driver_state = -1;
  }
  if (ps.store_state == 0) {
    pc::dos_free(ps.store_segment);
    ps.store_state = -1;
    tone_drv.store = nullptr;
  }
  if (ps.picture_file) {
    pc::fclose(ps.picture_file);
    ps.picture_file = nullptr;
  }
  scr_clear();
}
