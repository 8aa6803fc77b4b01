// What `picdump --help` and `picdump --keys` say; the man page's KEYS
// section is made from the same table.
#include "platform/program_help.h"

namespace {

constexpr pc::KeyHelp kKeys[] = {
    {"F10", "stop printing (between printed rows)"},
};

}  // namespace

pc::ProgramHelp pc::program_help() {
  return {
      "PICTURE [menu]",
      "picdump is the station's fax printer program: it prints PICTURE.WPC on the\n"
      "dot printer that PRINTER.CTL in the current directory describes (examples\n"
      "in the printers folder), scaled to the printer's line and dithered to\n"
      "black and white, through the printer port that MODE.DAT names; --printer\n"
      "says where the bytes go; a failed print ends with exit code 4. A second\n"
      "argument starts the menu program after printing. The keys: picdump --keys.\n",
      kKeys};
}
