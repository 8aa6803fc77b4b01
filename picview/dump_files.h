// The screen dump file "%s.PIC" (Shift-F1) and the colour parameter file
// "%s.PAR" (F4).
#pragma once

void save_screen_dump();
void load_colour_file(const char* name);

// One line of a colour file: true with the entry when it is a COL line with
// five words and an index 0..15.
bool parse_colour_line(const char* line, int& index, int& red, int& green, int& blue);
