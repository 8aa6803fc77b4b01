// The ".PAR" parameter file: one setting a line, a three-letter keyword
// (matched on its first three letters after upper-casing) and decimal
// values. "OFF UPM STA STO NEG MIR COM INT"; COM and INT are accepted and
// ignored, unknown keywords too.
#pragma once

#include <string>
#include <vector>

struct SendState;

namespace par {
inline constexpr const char* kKeywords = "OFF UPM STA STO NEG MIR COM INT";
inline constexpr int kKeywordCount = 8;
enum Keyword { kOff = 0, kUpm, kSta, kSto, kNeg, kMir, kCom, kInt };
inline constexpr int kLineChars = 255;
inline constexpr int kNameChars = 20;  // longest name Ctrl-P accepts
}  // namespace par

// Applies one line (changed in place to upper case). Returns 0, or -1 when
// an OFF or UPM line names a line length or speed the tables do not have.
// Missing values count as 0, never as those of an earlier line.
int par_apply_line(char* line, SendState& state);
// The lines the file is written with, without line ends.
std::vector<std::string> par_lines(const SendState& state);

// Reads "<name>.PAR"; ends the program through fatal_error when the file
// cannot be opened or holds a bad OFF or UPM line.
void read_par(const char* name);
// Ctrl-P: asks for a name and writes the settings to "<name>.PAR".
void write_par();
