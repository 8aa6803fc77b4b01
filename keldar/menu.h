// KELDAR, the station menu: the table of programs it starts and what each
// is given on its command line. Free of platform calls, so the tests can
// check the command lines alone.
#pragma once

#include <string>
#include <vector>

enum class Needs {
  nothing,
  picture,    // a WPC picture of the current folder
  arguments,  // a host tool: the operator types its arguments
};

struct MenuEntry {
  const char* name;       // the program, lower case as installed
  const char* title;      // as the menu shows it
  const char* purpose;
  Needs needs;
  bool on_the_pc;         // a program of the emulated PC (keeps the platform options)
  const char* arguments;  // Needs::arguments: the line offered for editing
};

extern const MenuEntry kMenu[];
extern const int kMenuSize;

// The arguments a program is started with from the menu: the picture for
// the picture programs, with the argument that brings the menu back after
// a transmission (picsend) or a print (picdump); picsend reads STANDARD.PAR
// only when the folder has one. A tool's typed line is split at blanks, with
// no shell in between.
std::vector<std::string> menu_arguments(const MenuEntry& entry, const std::string& picture, bool have_standard_par,
                                        const std::string& typed);

// "CHART.WPC" -> "CHART".
std::string picture_name(const std::string& file);
