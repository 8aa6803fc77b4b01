// What `dualterm --help` and `dualterm --keys` say; the man page's KEYS
// section is made from the same table.
#include "platform/program_help.h"

namespace {

// A row with a null key is a heading for the rows after it. These rows are text only: the bindings
// themselves are in kKeyTable in keys.cpp, so a changed key has to be changed in both places. F3
// to F6 and F8 appear twice because their handlers branch on Morse mode.
constexpr pc::KeyHelp kKeys[] = {
    {nullptr, "All modes:"},
    {"F1", "receive / transmit"},
    {"F2", "text page / status screen"},
    {"F10, Alt-F5", "next mode: RTTY, ASCII, IBM, MORSE, END (at END: F9 quits)"},
    {"Alt-F1", "printer on / off"},
    {"Alt-F3", "write file open / close (name on the status screen)"},
    {"Alt-F7", "send a read file"},
    {"Ctrl-Home", "clear the text page"},
    {"Ctrl-C", "quit"},
    {"other keys", "sent as typed (transmit)"},
    {nullptr, "RTTY, ASCII, IBM:"},
    {"F3", "next baud rate"},
    {"F4", "INVERS mask editor"},
    {"F5", "polarity of the current direction"},
    {"F6", "letters / figures (LE / FI)"},
    {"F7", "next number of data bits (ASCII, IBM)"},
    {"F8", "monitor tone on / off (receive); shift HI / LO (transmit)"},
    {"F9", "enter the VARIABLE baud rate"},
    {nullptr, "MORSE:"},
    {"F3", "enter the speed"},
    {"F4", "KEY / PTT keying"},
    {"F5", "restart the receive statistics"},
    {"F6", "WABBLER / KEYER (paddle)"},
    {"F8", "monitor tone on / off (receive); sidetone pitch (transmit)"},
};

}  // namespace

// The text on P and V has to agree with dualterm_start, which masks the port character with 3: '4'
// is 0x34 and gives 0, the same as '0'. A V other than 0 or 1 falls back to the BIOS equipment
// word. The key table has static storage, so the result can refer to it after the return.
pc::ProgramHelp pc::program_help() {
  return {
      "[P [V]]",
      "dualterm is the station's stand-alone RTTY, ASCII/IBM and Morse terminal\n"
      "with an adaptive Morse decoder and a paddle keyer. It starts in MORSE and\n"
      "reads no file of the others. P picks the serial port by its low two bits\n"
      "(0 or 4 COM1 IRQ4, 1 COM2, 2 COM3, 3 COM4), V the video buffer (0\n"
      "monochrome, 1 colour; default from the BIOS). Its interface is the tone\n"
      "interface: --mark-hz sets the Morse tone it listens for (default 1275 Hz).\n"
      "Without a terminal the received text goes to standard output (--rx-text).\n"
      "The keys: dualterm --keys, and the terminal's chords: --keys-help.\n",
      kKeys};
}
