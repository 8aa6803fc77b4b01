// What `keldar --help` and `keldar --keys` say; the man page's KEYS
// section is made from the same table.
#include "platform/program_help.h"

namespace {

// A row with a null key is a heading for the rows below it. The order therefore carries meaning:
// Enter and Esc occur under several headings and do something else under each.
constexpr pc::KeyHelp kKeys[] = {
    {nullptr, "Menu:"},
    {"Up, Down", "choose a program"},
    {"1..7", "start program 1..7"},
    {"Enter", "start the chosen program"},
    {"Esc, Shift-F10", "end the menu (F10 does not: it comes back from the programs)"},
    {nullptr, "Picture list:"},
    {"Up, Down, PgUp, PgDn", "choose a picture"},
    {"Home, End", "first / last picture"},
    {"Enter", "start the program on it"},
    {"Esc", "back to the menu"},
    {nullptr, "Tool arguments:"},
    {"Enter", "start the tool with the line as its arguments"},
    {"Esc", "back to the menu"},
};

}  // namespace

// The program names in the text follow the order of kMenu in keldar/menu.cpp, but nothing ties the
// two together. A program added there has to be added here by hand, and the range 1..7 in kKeys
// changes with it.
pc::ProgramHelp pc::program_help() {
  return {
      "",
      "keldar is the station menu: it starts teleterm, picsend, picview, picdump,\n"
      "dualterm, statcfg and picrecv, offers the WPC pictures of the current\n"
      "folder to the picture programs, and comes back when a program ends with\n"
      "F10 (after a tool, with Enter). The programs it starts get the same\n"
      "platform options (radio interface, PTT, printer) as the menu itself. The\n"
      "programs start the menu in the current directory first (KELDAR.com, then\n"
      "KELDAR.exe), else the installed keldar. The keys: keldar --keys.\n",
      kKeys};
}
