// What `picsend --help` and `picsend --keys` say; the man page's KEYS
// section is made from the same table.
#include "platform/program_help.h"

namespace {

// An entry with a null key is a heading for the entries after it. The rows repeat by hand what
// dispatch_key, the waits during a transmission and kDrumSpeeds do, so a key or speed changed
// there has to be changed here too.
constexpr pc::KeyHelp kKeys[] = {
    {nullptr, "Standby:"},
    {"1..5", "drum speed 60, 90, 120, 180, 240 lines per minute"},
    {"F1", "send the picture; the program ends afterwards"},
    {"Shift-F1", "grey scale until a key"},
    {"F5", "NORMAL / REVERS"},
    {"F6", "mirror on / off"},
    {"F8", "enter the start modulation (start-freq.)"},
    {"Shift-F8", "enter the stop modulation (stop-freq.)"},
    {"Ctrl-P", "write a parameter file NAME.PAR"},
    {"F10", "end and start the menu program"},
    {"Shift-F10", "end"},
    {nullptr, "On the air:"},
    {"any key", "break off: error tone, stop tone"},
    {"F10, Shift-F10", "end at once"},
};

}  // namespace

// For the third argument only its presence counts: ps_start tests argc > 3, so another word than
// "menu" works as well. The defaults named in the text are likewise those coded in ps_start.
pc::ProgramHelp pc::program_help() {
  return {
      "PICTURE [PARAMETERS | 0] [menu]",
      "picsend is the station's weather-fax sender: it sends PICTURE.WPC as a fax\n"
      "signal (start tone, phasing, picture lines, stop tone) at the set drum\n"
      "speed on the serial port's data line, keyed by DTR, with the speaker as a\n"
      "monitor. PARAMETERS names the parameter file PARAMETERS.PAR (default\n"
      "STANDARD.PAR, which must then exist; 0 reads none); a third argument\n"
      "starts the menu program after the transmission. MODE.DAT (written by\n"
      "statcfg) must be in the current directory. The keys: picsend --keys.\n",
      kKeys};
}
