// Start-up, the standby key loop and the ways out of the fax sender.
// Command line: picture [parameter file | "0"] [third argument: start the
// menu program after a transmission].
#pragma once

#include <cstdint>

inline constexpr const char* kMenuProgram = "KELDAR";

// The whole program; leaves only through pc::dos_exit or the menu program.
[[noreturn]] void ps_main(int argc, char** argv);
// The start-up steps up to the standby state, the driver installed and
// playing the black line.
void ps_start(int argc, char** argv);
void dispatch_key();
void set_speed(int index);
// Puts the settings, the driver state and the staging lines back to their
// start values (tests run several programs in one process).
void picsend_reset();
