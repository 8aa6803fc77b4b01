// Everything a program may include from the platform.
#include "platform/bda.h"
#include "platform/cp437.h"
#include "platform/pc.h"
#include "platform/pc_ports.h"
#include "platform/program_help.h"
#include "platform/rx_interface.h"
