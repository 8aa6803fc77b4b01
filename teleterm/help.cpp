// What `teleterm --help` and `teleterm --keys` say; the man page's KEYS
// section is made from the same table.
#include "platform/program_help.h"

namespace {

// A null key makes the entry a heading, and the rows after it belong to that heading, so order
// carries meaning: F5 is polarity under the main screen but deletes a line under the editor.
// Nothing here binds a key; a changed key or limit has to be changed in this text too, such as
// 30..600, which enter_baud checks against its own constants. The notes in brackets repeat
// conditions of the handlers: enter_baud, enter_mark and enter_shift return at once while
// term.tx_mode is set.
constexpr pc::KeyHelp kKeys[] = {
    {nullptr, "Main screen:"},
    {"F1", "receive / transmit"},
    {"F2", "status screen off / on"},
    {"F3", "next baud rate: 45, 50, 75, 100, 200"},
    {"F4", "measure the baud rate (receive)"},
    {"F5", "polarity NORMAL / REVERS of the current direction"},
    {"F6", "letters / figures (LE / FI)"},
    {"F7", "disk transfer on / off: the receive log, or a file sent (transmit)"},
    {"F8", "next shift: 170, 850 Hz (mark back to 1275 Hz)"},
    {"F9", "clear the receive window"},
    {"F10", "end and start the menu program"},
    {"Shift-F2", "LTRS while idle on / off (SYNC)"},
    {"Shift-F3", "enter the baud rate, 30..600 (receive)"},
    {"Shift-F5", "next code: Baudot, ASCII 7 bits, ASCII 8 bits"},
    {"Shift-F6", "detector ANALOG / DIGITAL"},
    {"Shift-F7", "printer on / off"},
    {"Shift-F8", "enter the mark frequency (receive)"},
    {"Shift-F9", "send the editor text (transmit; F10 stops it)"},
    {"Shift-F10", "end"},
    {"Ctrl-F1", "speaker monitor on / off"},
    {"Ctrl-F2", "shift code before every character on / off (QRM)"},
    {"Ctrl-F8", "enter the shift (receive)"},
    {"Alt-1..Alt-9", "stored text SHORTY 1..9: send (transmit) or edit (receive)"},
    {"Ctrl-T", "send date and time (transmit)"},
    {"Ctrl-L", "load the editor text from a file"},
    {"Ctrl-S", "save the editor text to a file"},
    {"Ctrl-P", "save the settings in a parameter file NAME.RCF"},
    {"Esc", "open the text editor"},
    {"other keys", "sent as typed (transmit); \"]\" returns to receive"},
    {nullptr, "Text editor (rows 0..12):"},
    {"F1", "receive / transmit; in transmit the text goes out as it is typed"},
    {"F5", "delete the line"},
    {"F6", "clear the editor"},
    {"arrows, Home, End", "move the cursor (not onto empty cells)"},
    {"Del, Backspace", "delete a character"},
    {"Alt-1..Alt-9", "insert stored text 1..9"},
    {"Ctrl-T", "insert date and time"},
    {"Esc", "close the editor"},
};

}  // namespace

pc::ProgramHelp pc::program_help() {
  // The fields go by position: arguments, description, key table. The neighbouring literals join
  // into one string, so each line needs its own newline. NAME is given without its extension:
  // start() turns FOO into FOO.RCF, and FOO.RCF into FOO.RCF.RCF. Without NAME no parameter file
  // is read; TELETERM.RCF is then only the name a save begins from.
  return {
      "[NAME]",
      "teleterm is the station's RTTY terminal: it decodes Baudot (45..200 baud,\n"
      "letters and figures) or 7- and 8-bit ASCII from the radio interface on the\n"
      "serial port, shows the text under a status screen with a tuning indicator,\n"
      "logs it to disk and printer, and sends typed text, an editor page, nine\n"
      "stored texts, the time or a file. NAME reads the parameter file NAME.RCF\n"
      "(the extension is always added; Ctrl-P writes one). MODE.DAT (written by\n"
      "statcfg) must be in the current directory. Without a terminal the received\n"
      "text goes to standard output (--rx-text). The keys: teleterm --keys, and\n"
      "the terminal's chords for keys it cannot send: --keys-help.\n",
      kKeys};
}
