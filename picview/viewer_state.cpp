/*
 * Defines the shared viewer record and resets it by whole assignment.
 */
#include "picview/viewer_state.h"

ViewerState vw;

void viewer_reset() { vw = ViewerState{}; }
