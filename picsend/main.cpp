/*
 * Hands over to ps_main, which never returns, hence no return value.
 */
#include "picsend/picsend_app.h"

int program_main(int argc, char** argv) { ps_main(argc, argv); }
