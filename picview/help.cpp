// What `picview --help` and `picview --keys` say; the man page's KEYS
// section is made from the same table.
#include "platform/program_help.h"

namespace {

// These entries are text only and drive nothing: the keys act through the tables in
// picview/viewer.cpp, so a key changed there needs its line changed here. Keys with the same
// effect but different steps have separate entries, as PgUp with 20 and Ins with 2.
constexpr pc::KeyHelp kKeys[] = {
    {"arrows", "move the cross cursor and the zoom frame by 1"},
    {"Shift-arrows", "move them by 10"},
    {"Ctrl-arrows", "move the cross by 64"},
    {"Esc", "cross cursor on / off"},
    {"F1", "store the cross position as the marked point"},
    {"F3", "zoom frame on / off"},
    {"Home", "zoom frame to the whole screen"},
    {"PgUp, PgDn", "zoom frame larger / smaller by 20"},
    {"Ins, Del", "zoom frame larger / smaller by 2"},
    {"F2", "store the zoom frame as the crop rectangle"},
    {"F9", "zoom into the crop rectangle"},
    {"Shift-F9", "forget the crop rectangle, whole picture"},
    {"Ctrl-F9", "top left part, one picture pixel per screen pixel"},
    {"F4", "load the colour file COLOURS.PAR named on the command line"},
    {"Shift-F4", "grey palette again"},
    {"Shift-F1", "write the screen dump PICTURE.PIC"},
    {"F10", "end and start the menu program"},
    {"Shift-F10", "end"},
};

}  // namespace

// Adjacent string literals join with nothing between them, so each line of the description carries
// its own "\n". The key table has static storage and outlives this call, so a result that refers
// to it stays valid.
pc::ProgramHelp pc::program_help() {
  return {
      "PICTURE [COLOURS]",
      "picview is the station's weather-fax viewer: it shows PICTURE.WPC on the\n"
      "graphics screen that MODE.DAT describes (VGA, EGA, Hercules or a Super-VGA\n"
      "chip; in a window under X), scaled by box averaging, one to one or zoomed\n"
      "into a crop rectangle, with a cross cursor and a zoom frame whose marks it\n"
      "stores in the picture file. COLOURS names a colour file COLOURS.PAR that F4\n"
      "loads. MODE.DAT (written by statcfg) must be in the current directory. At\n"
      "the end it prints one summary line. The keys: picview --keys.\n",
      kKeys};
}
