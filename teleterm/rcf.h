// The parameter file (".RCF"): one setting per line, a three-letter keyword
// first, matched on its first three characters after upper-casing the line.
#pragma once

namespace rcf {
// Position in the table is the setting's number.
inline constexpr const char kKeywords[] = "BAU MOD RNG TNG TRG MRK SFT DEC PRT SYN QRM SHO LSP";
inline constexpr int kKeywordCount = 13;
inline constexpr int kLineChars = 255;
inline constexpr int kKeywordChars = 11;
inline constexpr int kTokenChars = 79;
inline constexpr int kNameChars = 20;  // longest name the save dialogue takes
}  // namespace rcf

// Setting number 0..12 of a keyword token, -1 when none matches.
int rcf_keyword(const char* token);
// Applies one line of a parameter file to the state. Returns 0, 1 for a
// blank line (ignored) or -1 for an unknown keyword.
int rcf_apply_line(const char* line);
// Reads the file `name`; a missing file is reported and the defaults stay,
// an unknown keyword ends the program.
void read_rcf(const char* name);
// Ctrl-P: asks for the name and writes every setting and stored text.
void write_rcf();
// The lines write_rcf writes, each ending in LF, into `out` (size bytes).
// Returns the length, or -1 when it does not fit.
int rcf_format(char* out, int size);
