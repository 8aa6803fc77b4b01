/*
 * Holds the table of startable programs and turns one entry, with the picture or line the operator
 * gave, into an argument list. The menu picks the entry by index and gathers the input its `needs`
 * asks for; input that does not fit the entry is ignored here.
 */
#include "keldar/menu.h"

#include <cstring>

// The position is also the digit key: "3" starts kMenu[2]. A tenth entry would have no digit.
const MenuEntry kMenu[] = {
    {"teleterm", "TELETERM", "RTTY terminal", Needs::nothing, true, ""},
    {"picsend", "PICSEND", "weather-fax sender", Needs::picture, true, ""},
    {"picview", "PICVIEW", "weather-fax viewer", Needs::picture, true, ""},
    {"picdump", "PICDUMP", "weather-fax printer", Needs::picture, true, ""},
    {"dualterm", "DUALTERM", "RTTY and Morse terminal (ends without the menu)", Needs::nothing, true, ""},
    {"statcfg", "STATCFG", "station configuration MODE.DAT", Needs::arguments, false, "show"},
    {"picrecv", "PICRECV", "weather-fax receiver (WPC pictures into this folder)", Needs::arguments, false,
     "--rx alsa:default --rx-rate 48000"},
};
const int kMenuSize = int(sizeof kMenu / sizeof kMenu[0]);

std::vector<std::string> menu_arguments(const MenuEntry& entry, const std::string& picture, bool have_standard_par,
                                        const std::string& typed) {
  std::vector<std::string> args;
  if (entry.needs == Needs::picture) {
    args.push_back(picture);
    // The order is fixed: CHART without STANDARD.PAR gives picsend "CHART 0 1", while picdump gets
    // "CHART 1" and picview just "CHART".
    if (std::strcmp(entry.name, "picsend") == 0) args.push_back(have_standard_par ? "STANDARD" : "0");
    if (std::strcmp(entry.name, "picview") != 0) args.push_back("1");
  } else if (entry.needs == Needs::arguments) {
    size_t i = 0;
    while (i < typed.size()) {
      // Skipping to the next non-blank keeps a run of blanks from making empty arguments.
      size_t start = typed.find_first_not_of(' ', i);
      if (start == std::string::npos) break;
      size_t end = typed.find(' ', start);
      args.push_back(typed.substr(start, end == std::string::npos ? std::string::npos : end - start));
      i = end == std::string::npos ? typed.size() : end;
    }
  }
  return args;
}

std::string picture_name(const std::string& file) {
  // A name of four characters or fewer comes back whole, since cutting it would leave nothing.
  return file.size() > 4 ? file.substr(0, file.size() - 4) : file;
}
