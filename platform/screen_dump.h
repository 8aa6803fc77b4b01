// Screen dumps: the text screen as UTF-8 (code page 437 glyphs, 25 lines of
// 80 characters), optionally followed by an empty line and a second grid of
// the attribute bytes in hex (two digits per cell); in a graphics mode, or
// for a ".png" path, the graphics adapter's picture through the BIOS's
// graphics dump hook.
#pragma once

#include <functional>
#include <string>

namespace pc {

class Machine;

enum class DumpAttributes { no, yes };

// The text grid of the current text page.
std::string text_screen_utf8(Machine& machine, DumpAttributes attributes);

// Writes the dump to `path`; false (with a message on stderr naming the
// file) when it cannot be written.
bool write_screen_dump(Machine& machine, const std::string& path, DumpAttributes attributes);

// The dump at the program's end: a program that blanks the screen as it
// ends (through INT 10h) leaves the screen it showed before that.
bool write_exit_screen_dump(Machine& machine, const std::string& path, DumpAttributes attributes);

// Registers the graphics adapter's PNG writer (Bios::set_graphics_dump_hook).
void set_graphics_dump_hook(Machine& machine, std::function<bool(const std::string& path)> hook);

}  // namespace pc
