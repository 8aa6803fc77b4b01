// What `--help` and `--keys` say about the program on top of the platform
// options: its own arguments, a paragraph on what it does, and its key
// table as the operator sees it. Each program defines program_help() in its
// own folder; the man pages take their KEYS section from the same table.
#pragma once

#include <span>
#include <string>

namespace pc {

// One row of a key table; a row without a key is a heading ("In the
// editor:") for the rows after it.
struct KeyHelp {
  const char* key;
  const char* action;
};

struct ProgramHelp {
  const char* arguments = "";    // the program's own arguments, "[NAME]"
  const char* description = "";  // one paragraph, lines broken at 78 columns
  std::span<const KeyHelp> keys{};
};

// Each program defines it; a weak default (for the test programs) has
// nothing to say.
ProgramHelp program_help();

// The key table as `--keys` prints it: headings flush left, keys indented
// and their actions in one column.
std::string format_key_table(std::span<const KeyHelp> keys);

}  // namespace pc
