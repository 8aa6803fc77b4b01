// Starting the next program when one ends: the menu program KELDAR, or a
// program the menu starts. The programs look for the menu in the current
// directory first (KELDAR.com, then KELDAR.exe, started with no arguments),
// then for the installed `keldar` beside the running program and on PATH, so
// that the menu works from any folder.
#pragma once

#include <string>
#include <vector>

#include "platform/dos.h"

namespace pc {

// The path of the installed program `name` (lower-cased): beside the
// running executable, then on PATH; empty when there is none.
std::string find_station_program(const std::string& name);

// Replaces the process as `end` asks. `platform_args` are this run's
// platform options, handed on to programs of the emulated PC. The installed
// menu is interactive and is started only from a terminal run (`on_terminal`);
// a headless run takes only the one in the current directory. Returns only
// when nothing could be started, with the exit code to end with.
int exec_next_program(const ProgramEnd& end, const std::vector<std::string>& platform_args, bool on_terminal);

}  // namespace pc
