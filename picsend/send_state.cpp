#include "picsend/send_state.h"

SendState ps;

void ps_reset() { ps = SendState{}; }
