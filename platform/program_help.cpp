#include "platform/program_help.h"

#include <algorithm>
#include <cstring>

namespace pc {

// For a program without a help text of its own (the test programs); a
// program's own definition takes its place at link time.
__attribute__((weak)) ProgramHelp program_help() { return {}; }

std::string format_key_table(std::span<const KeyHelp> keys) {
  size_t width = 0;
  for (const KeyHelp& k : keys)
    if (k.key) width = std::max(width, std::strlen(k.key));
  std::string out;
  for (const KeyHelp& k : keys) {
    if (!k.key) {
      if (!out.empty()) out += '\n';
      out += k.action;
      out += '\n';
      continue;
    }
    out += "  ";
    out += k.key;
    out.append(width + 2 - std::strlen(k.key), ' ');
    out += k.action;
    out += '\n';
  }
  return out;
}

}  // namespace pc
