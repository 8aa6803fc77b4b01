/*
 * Turns parameter lines into SendState fields and the fields back into lines. read_par passes each
 * line of the file to par_apply_line, which splits it into tokens, looks up the keyword and stores
 * the values; write_par goes the other way through par_lines. Both work on the global ps and keep
 * the file name in ps.par_name, from which write_par takes its default. Lines apply in file order,
 * so a later one overrides an earlier one.
 */
#include "picsend/par_file.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/leading_int.h"
#include "picsend/send_state.h"
#include "picsend/status_screen.h"
#include "platform/pc.h"

namespace {

constexpr int kTokens = 5;  // keyword and four values (the fourth unused)
constexpr int kKeywordChars = 15;
constexpr int kValueChars = 79;


// Each entry of kKeywords is three letters and a blank, so entry n starts at 4 * n: "UPM" matches
// at offset 4 and gives 1, which is par::kUpm. The string and the enum must therefore keep the
// same order.
int keyword_number(const char* keyword) {
  for (int n = 0; n < par::kKeywordCount; ++n)
    if (std::strncmp(keyword, par::kKeywords + 4 * n, 3) == 0) return n;
  return -1;
}

int index_of(const int16_t* table, int size, int value) {
  for (int i = 0; i < size; ++i)
    if (table[i] == value) return i;
  return -1;
}

}  // namespace

int par_apply_line(char* line, SendState& s) {
  for (char* p = line; *p; ++p)
    if (*p >= 'a' && *p <= 'z') *p = char(*p - 'a' + 'A');

  char tokens[kTokens][kValueChars + 1] = {};
  int found = 0;
  const char* p = line;
  while (found < kTokens) {
    while (*p && std::isspace(static_cast<unsigned char>(*p))) ++p;
    if (!*p) break;
    const int limit = found == 0 ? kKeywordChars : kValueChars;
    int n = 0;
    while (*p && !std::isspace(static_cast<unsigned char>(*p))) {
      // Characters past the limit are dropped, but p still runs to the end of the token so that
      // the next value starts in the right place. The zeroed array keeps the text terminated.
      if (n < limit) tokens[found][n++] = *p;
      ++p;
    }
    ++found;
  }
  if (found == 0) return 0;

  int value[kTokens - 1];
  for (int i = 0; i < kTokens - 1; ++i) value[i] = leading_int(tokens[i + 1]);

  switch (keyword_number(tokens[0])) {
    case par::kOff: {
      const int l = index_of(psend::kLineLengths, psend::kLengths, value[0]);
      const int r = index_of(psend::kDrumSpeeds, psend::kSpeeds, value[1]);
      // "OFF 1808 90 2144" gives l = 1 and r = 1. A length or speed without an entry is refused
      // before anything is stored.
      if (l < 0 || r < 0) return -1;
      s.line_end_counts[l][r] = uint16_t(value[2]);
      break;
    }
    case par::kUpm: {
      const int r = index_of(psend::kDrumSpeeds, psend::kSpeeds, value[0]);
      if (r < 0) return -1;
      s.speed_index = int16_t(r);
      break;
    }
    case par::kSta: s.start_modulation = int16_t(value[0]); break;
    case par::kSto: s.stop_modulation = int16_t(value[0]); break;
    // The sense is reversed: NEG 0 sets the mask to 15 and other values clear it. par_lines writes
    // 1 for a zero mask to match.
    case par::kNeg: s.invert_mask = value[0] != 0 ? 0 : psend::kInvertOn; break;
    case par::kMir: s.mirror = uint16_t(value[0]); break;
    default: break;  // COM, INT and unknown keywords
  }
  return 0;
}

std::vector<std::string> par_lines(const SendState& s) {
  std::vector<std::string> lines;
  char buf[64];
  for (int l = 0; l < psend::kLengths; ++l)
    for (int r = 0; r < psend::kSpeeds; ++r) {
      std::snprintf(buf, sizeof buf, "OFF %d %d %d", psend::kLineLengths[l], psend::kDrumSpeeds[r],
                    s.line_end_counts[l][r]);
      lines.emplace_back(buf);
    }
  std::snprintf(buf, sizeof buf, "UPM %d", psend::kDrumSpeeds[s.speed_index]);
  lines.emplace_back(buf);
  std::snprintf(buf, sizeof buf, "STA %d", s.start_modulation);
  lines.emplace_back(buf);
  std::snprintf(buf, sizeof buf, "STO %d", s.stop_modulation);
  lines.emplace_back(buf);
  std::snprintf(buf, sizeof buf, "NEG %d", s.invert_mask == 0 ? 1 : 0);
  lines.emplace_back(buf);
  std::snprintf(buf, sizeof buf, "MIR %d", s.mirror);
  lines.emplace_back(buf);
  return lines;
}

void read_par(const char* name) {
  if (std::snprintf(ps.par_name, sizeof ps.par_name, "%s.PAR", name) >= int(sizeof ps.par_name))
    fatal_error("parameter file name too long", 0);
  pc::File* f = pc::fopen(ps.par_name, "r");
  if (!f) fatal_error(ps.par_name, errno);
  char line[par::kLineChars + 1];
  while (pc::fgets(line, sizeof line, f)) {
    if (par_apply_line(line, ps) != 0) {
      pc::fclose(f);
      fatal_error("FEHLER IN KONFIGURATIONS-DATEI", 0);
    }
  }
  pc::fclose(f);
}

void write_par() {
  char name[par::kNameChars + 1] = {};
  size_t len = std::strlen(ps.par_name);
  // "STANDARD.PAR" is offered as "STANDARD". The cut to kNameChars below leaves the last byte of
  // name as its terminator.
  if (len >= 4 && std::strcmp(ps.par_name + len - 4, ".PAR") == 0) len -= 4;
  if (len > size_t(par::kNameChars)) len = size_t(par::kNameChars);
  std::memcpy(name, ps.par_name, len);
  edit_field("Parameter-Datei Name: ", name, par::kNameChars);
  if (name[0] == 0) return;

  std::snprintf(ps.par_name, sizeof ps.par_name, "%s.PAR", name);
  pc::File* f = pc::fopen(ps.par_name, "w");
  if (!f) fatal_error(ps.par_name, errno);
  bool ok = true;
  // ok stands last in the condition, so later lines are still tried after a failure, yet one
  // failure keeps it false.
  for (const std::string& line : par_lines(ps))
    ok = pc::fputs(line.c_str(), f) >= 0 && pc::fputc('\n', f) != EOF && ok;
  // fclose may change errno, so the value left by the writes is kept for reporting a failed write.
  const int saved_errno = errno;
  if (pc::fclose(f) != 0 || !ok) fatal_error(ps.par_name, ok ? errno : saved_errno);
}
