/*
 * Hands the platform's program entry straight to the viewer's main routine.
 */
#include "picview/viewer.h"

int program_main(int argc, char** argv) { return picview_main(argc, argv); }
