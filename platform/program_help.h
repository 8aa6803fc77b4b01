// What a program tells the shared main about itself for its usage line and
// --help: the synopsis of its own arguments and a description (keys,
// files). Each program defines program_help(); a weak default in
// pc_main_defaults.cpp has neither.
#pragma once

namespace pc {

struct ProgramHelp {
  const char* arguments = "";    // "picture [colour-file]"
  const char* description = "";  // lines ending in LF
};

ProgramHelp program_help();

}  // namespace pc
