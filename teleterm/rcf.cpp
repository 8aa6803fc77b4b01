#include "teleterm/rcf.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/leading_int.h"
#include "platform/pc.h"
#include "teleterm/error_box.h"
#include "teleterm/program.h"
#include "teleterm/prompt.h"
#include "teleterm/sig_driver.h"
#include "teleterm/term_state.h"

namespace {

enum Setting { kBau, kMod, kRng, kTng, kTrg, kMrk, kSft, kDec, kPrt, kSyn, kQrm, kSho, kLsp };

constexpr int kTokens = 5;
constexpr char kCr = 13;
constexpr char kCaret = '^';

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

struct Token {
  int begin = 0;  // offset in the line
  int end = 0;    // one past the last character
};

// Splits at blanks; a token longer than its limit is cut, not split, so
// the value stays the second word of the line.
int split(const char* line, Token tokens[kTokens]) {
  int count = 0;
  int pos = 0;
  while (count < kTokens) {
    while (line[pos] && is_blank(line[pos])) ++pos;
    if (!line[pos]) break;
    tokens[count].begin = pos;
    while (line[pos] && !is_blank(line[pos])) ++pos;
    tokens[count].end = pos;
    ++count;
  }
  return count;
}

void copy_token(const char* line, const Token& t, char* out, int limit) {
  int n = t.end - t.begin;
  if (n > limit) n = limit;
  std::memcpy(out, line + t.begin, size_t(n));
  out[n] = 0;
}


void store_shorty(const char* line, const Token* tokens, int count, long value) {
  uint8_t slot = uint8_t(value);
  // Slots 9..255 (and negative numbers) have no place: the line is skipped.
  if (slot >= tt::kShortySlots) return;
  uint8_t* text = term.shorty[slot];
  std::memset(text, 0, tt::kShortyBytes);
  if (count < 2) return;
  // The text starts one blank behind the number and runs to the line end.
  int begin = tokens[1].end + 1;
  int len = int(std::strlen(line));
  if (begin >= len) return;
  int end = len;
  while (end > begin && (line[end - 1] == '\n' || line[end - 1] == '\r')) --end;
  int n = end - begin;
  if (n > tt::kShortyBytes - 1) n = tt::kShortyBytes - 1;
  for (int i = 0; i < n; ++i) {
    char c = line[begin + i];
    text[i] = uint8_t(c == kCaret ? kCr : c);
  }
}

}  // namespace

int rcf_keyword(const char* token) {
  for (int k = 0; k < rcf::kKeywordCount; ++k)
    if (std::strncmp(token, rcf::kKeywords + 4 * k, 3) == 0) return k;
  return -1;
}

int rcf_apply_line(const char* raw) {
  char line[rcf::kLineChars + 1];
  std::snprintf(line, sizeof line, "%s", raw);
  for (char* p = line; *p; ++p)
    if (*p >= 'a' && *p <= 'z') *p = char(*p - 'a' + 'A');

  Token tokens[kTokens];
  int count = split(line, tokens);
  if (count == 0) return 1;
  char keyword[rcf::kKeywordChars + 1];
  char number[rcf::kTokenChars + 1] = "";
  copy_token(line, tokens[0], keyword, rcf::kKeywordChars);
  if (count > 1) copy_token(line, tokens[1], number, rcf::kTokenChars);
  const long value = leading_int(number);  // taken to 16 bits as the fields hold it
  const int16_t v16 = int16_t(value);

  switch (rcf_keyword(keyword)) {
    // As the baud entry does: a rate outside 30..600 leaves the rate as it
    // was (the default 50, or an earlier BAU line).
    case kBau:
      if (value >= tt::kLowestBaud && value <= tt::kHighestBaud) term.baud = v16;
      break;
    // Only the three codes exist; anything else starts in Baudot.
    case kMod: term.code_mode = uint8_t(value) < 3 ? uint8_t(value) : 0; break;
    case kRng: term.polarity[0] = value ? tt::kPolarityNormal : tt::kPolarityReversed; break;
    case kTng: term.polarity[1] = value ? tt::kPolarityNormal : tt::kPolarityReversed; break;
    case kTrg:
      term.trace_len = int16_t(value < 0 ? 0 : value > tt::kTraceMax ? tt::kTraceMax : value);
      break;
    case kMrk: term.mark_hz = v16; break;
    case kSft: term.shift_hz = v16; break;
    case kDec: term.detector = v16; break;
    case kPrt: term.printer = v16; break;
    case kSyn: term.sync_idle = uint8_t(value); break;
    case kQrm: term.qrm_mode = uint8_t(value); break;
    case kSho: store_shorty(line, tokens, count, value); break;
    case kLsp: sig_driver.spk_enable = value ? 3 : 0; break;
    default: return -1;
  }
  return 0;
}

void read_rcf(const char* name) {
  pc::File* f = pc::fopen(name, "r");
  if (!f) {
    show_error(name, 1);
    return;
  }
  char line[rcf::kLineChars + 2];
  while (pc::fgets(line, rcf::kLineChars + 1, f)) {
    size_t len = std::strlen(line);
    if (len > 0 && line[len - 1] != '\n') {
      // Longer than 255 characters: the rest of the line is dropped.
      int c;
      while ((c = pc::fgetc(f)) != EOF && c != '\n') {
      }
    }
    if (rcf_apply_line(line) < 0) {
      pc::fclose(f);
      pc::dos_puts(line);
      fatal_error("error in parameter file", 0);
    }
  }
  pc::fclose(f);
}

int rcf_format(char* out, int size) {
  const int values[12] = {
      term.baud,
      term.code_mode,
      term.polarity[0] == 0 ? 1 : 0,
      term.polarity[1] == 0 ? 1 : 0,
      term.trace_len,
      term.mark_hz,
      term.shift_hz,
      term.printer,
      term.detector,
      term.sync_idle,
      term.qrm_mode,
      sig_driver.spk_enable ? 3 : 0,
  };
  // PRT is written before DEC, unlike the keyword table.
  static constexpr const char* kOrder[12] = {"BAU", "MOD", "RNG", "TNG", "TRG", "MRK",
                                             "SFT", "PRT", "DEC", "SYN", "QRM", "LSP"};
  int n = 0;
  for (int i = 0; i < 12; ++i) {
    int w = std::snprintf(out + n, size_t(size - n), "%s %d\n", kOrder[i], values[i]);
    if (w < 0 || w >= size - n) return -1;
    n += w;
  }
  for (int k = 0; k < tt::kShortySlots; ++k) {
    if (!term.shorty[k][0]) continue;
    char text[tt::kShortyBytes];
    int i = 0;
    for (; i < tt::kShortyBytes - 1 && term.shorty[k][i]; ++i)
      text[i] = term.shorty[k][i] == kCr ? kCaret : char(term.shorty[k][i]);
    text[i] = 0;
    int w = std::snprintf(out + n, size_t(size - n), "SHO %d %s\n", k, text);
    if (w < 0 || w >= size - n) return -1;
    n += w;
  }
  return n;
}

void write_rcf() {
  char saved[tt::kNameBytes];
  std::memcpy(saved, term.rcf_name, sizeof saved);
  saved[sizeof saved - 1] = 0;
  size_t len = std::strlen(term.rcf_name);
  term.rcf_name[len >= 4 ? len - 4 : 0] = 0;
  prompt_line("parameter-file name: ", term.rcf_name, rcf::kNameChars);
  if (!term.rcf_name[0]) {
    // Cancelled: the next save offers the old name again.
    std::memcpy(term.rcf_name, saved, sizeof saved);
    return;
  }
  std::strncat(term.rcf_name, ".RCF", sizeof term.rcf_name - std::strlen(term.rcf_name) - 1);
  pc::File* f = pc::fopen(term.rcf_name, "w");
  if (!f) {
    fatal_error(term.rcf_name, 1);
  }
  char text[12 * 16 + tt::kShortySlots * (tt::kShortyBytes + 8)];
  int n = rcf_format(text, int(sizeof text));
  bool written = n > 0 && pc::fwrite(text, 1, size_t(n), f) == size_t(n);
  if (pc::fclose(f) != 0) written = false;
  // A full disk must not pass for a saved file.
  if (!written) show_error(term.rcf_name, 1);
}
