/*
 * Turns command-line words into checked platform settings. split_command_line first separates the
 * platform's words from the program's own, and nearest_option supplies the suggestion for an
 * unknown one. The options from add_platform_options then fill a PlatformOptions, in which an
 * empty string means not given. resolve_platform_options must run next: it rejects bad values and
 * replaces the empty strings that stand for defaults. Only then does machine_config have resolved
 * modes and checked text to convert.
 */
#include "platform/options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "platform/calendar.h"

namespace pc {

namespace {

// CLI11's NonNegativeNumber would print its upper bound, DBL_MAX, in full.
const CLI::Validator kNonNegativeSeconds(
    [](std::string& text) -> std::string {
      // std::stod throws on text with no number or one out of range; both cases fall through to
      // the message, as do a negative value and NaN. An empty string tells CLI11 that the value is
      // valid.
      try {
        if (std::stod(text) >= 0) return {};
      } catch (const std::exception&) {
      }
      return "Value " + text + " is not a number of seconds, 0 or more";
    },
    "S>=0");

}  // namespace

bool parse_start_time(const std::string& text, int64_t& seconds) {
  int y, mo, d, h, mi, s;
  char tail;
  // The seventh conversion catches trailing text: a result of 6 means that all the fields were
  // read and nothing follows, while "1990-01-02 03:04:05x" gives 7 and is refused.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &s, &tail) != 6) return false;
  if (y < 1980 || y > 2099 || mo < 1 || mo > 12 || d < 1 || h > 23 || mi > 59 || s > 59 || h < 0 || mi < 0 || s < 0)
    return false;
  // The month is known to be 1 to 12 by now, so days_in_month gets a valid one. On failure
  // `seconds` is left untouched.
  if (d > days_in_month(y, mo)) return false;
  seconds = utc_seconds(y, mo, d, h, mi, s);
  return true;
}

bool parse_com_ports(const std::string& text, std::vector<int>& ports) {
  ports.clear();
  if (text.empty() || text == "none") return true;
  size_t i = 0;
  // The bound includes the end of the text so that a trailing comma is refused: for "1," the
  // second pass starts at 2, the size, and finds an empty item. After a failure `ports` may still
  // hold the items read before the bad one.
  while (i <= text.size()) {
    size_t comma = text.find(',', i);
    std::string item = text.substr(i, comma == std::string::npos ? std::string::npos : comma - i);
    if (item.size() != 1 || item[0] < '1' || item[0] > '4') return false;
    ports.push_back(item[0] - '0');
    if (comma == std::string::npos) break;
    i = comma + 1;
  }
  return true;
}

namespace {

// Optimal string alignment distance: insertions, deletions, substitutions
// and swaps of two neighbours ("--verison") count one each.
size_t edit_distance(const std::string& a, const std::string& b) {
  // d[i][j] is the distance between the first i characters of a and the first j of b. Row and
  // column 0 compare with an empty string, which costs one edit per character.
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i)
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      // A swap builds on the cell two back in both directions: "verison" against "version" costs 1
      // here, where substitutions alone would cost 2.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[a.size()][b.size()];
}

// For a word of dashes only the search gives npos, which the minimum turns into the size, so the
// result is empty instead of an exception from substr.
std::string without_dashes(const std::string& s) { return s.substr(std::min(s.find_first_not_of('-'), s.size())); }

const OptionName* find_option(const std::string& name, const std::vector<OptionName>& known) {
  for (const OptionName& o : known)
    if (o.name == name) return &o;
  return nullptr;
}

}  // namespace

std::string nearest_option(const std::string& given, const std::vector<OptionName>& known) {
  std::string bare = without_dashes(given.substr(0, given.find('=')));
  if (bare.size() < 2) return "";
  const OptionName* best = nullptr;
  // This limit is exclusive. The 7 letters of "verison" give max(1, 2) + 1 = 3, so distances 1 and
  // 2 are accepted.
  size_t best_distance = std::max<size_t>(1, bare.size() / 3) + 1;
  for (const OptionName& o : known) {
    std::string name = without_dashes(o.name);
    if (name.size() < 2) continue;
    // A name that begins with the given word counts as distance 1 however long the rest is, so
    // "--scr" finds "--screen". On a tie the option listed first stays.
    size_t d = name.rfind(bare, 0) == 0 ? 1 : edit_distance(bare, name);
    if (d < best_distance) best = &o, best_distance = d;
  }
  return best ? best->name : "";
}

SplitCommandLine split_command_line(const std::vector<std::string>& args, const std::vector<OptionName>& known) {
  SplitCommandLine out;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (word == "--") {
      out.program.insert(out.program.end(), args.begin() + long(i) + 1, args.end());
      break;
    }
    // An empty word and a lone "-" go to the program, not to the option lookup.
    if (word.size() < 2 || word[0] != '-') {
      out.program.push_back(word);
      continue;
    }
    size_t eq = word.find('=');
    const OptionName* option = find_option(word.substr(0, eq), known);
    // A flag given with "=value" is refused like an unknown option, since it has no value to take.
    if (!option || (eq != std::string::npos && !option->takes_value)) throw UnknownOption(word, nearest_option(word, known));
    out.platform.push_back(word);
    // The value is the next word whatever it looks like ("--rx -"), unless
    // the value may be left out and the next word is an option.
    bool next_is_option = i + 1 < args.size() && args[i + 1].size() > 1 && args[i + 1][0] == '-';
    // "--keys --clock fast" leaves --keys without a value, and "--clock" is then looked up on the
    // next pass. With "=" the value is already inside the word, so no further word is taken.
    if (option->takes_value && eq == std::string::npos && i + 1 < args.size() &&
        !(option->value_optional && next_is_option))
      out.platform.push_back(args[++i]);
  }
  return out;
}

MachineConfig PlatformOptions::machine_config() const {
  MachineConfig c;
  c.clock = clock_mode;
  // The results of both parsers are ignored here because resolve_platform_options has already
  // refused text that they cannot read. An empty start time keeps the default of MachineConfig.
  parse_com_ports(com_ports, c.com_ports);
  c.video_mode = uint8_t(video_mode);
  if (!start_time.empty()) parse_start_time(start_time, c.start_time);
  c.max_seconds = max_seconds;
  c.grace_seconds = grace_seconds;
  return c;
}

void add_platform_options(CLI::App& app, PlatformOptions& o) {
  // A script may put defaults first and the caller's choice after them.
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  // CLI11 keeps references to the fields, so `o` must outlive the parsing. A default_str is only
  // help text: the field stays empty, and resolve_platform_options can tell that the option was
  // not given.
  app.add_option("--clock", o.clock, "Virtual clock: realtime, or fast (time jumps while the program waits)")
      ->check(CLI::IsMember({"realtime", "fast"}))
      ->default_str("realtime with a terminal, fast headless");
  app.add_option("--screen", o.screen, "Front end: tty (this terminal) or headless (no screen output)")
      ->check(CLI::IsMember({"tty", "headless"}))
      ->default_str("tty when standard output is a terminal");
  app.add_option("--keys", o.keys_file,
                 "Key script: timed keys typed into the BIOS buffer (see platform/README.md); without FILE: list "
                 "the program's keys and end")
      ->type_name("[FILE]")
      ->expected(0, 1);
  app.add_option("--screen-dump", o.screen_dump, "Write the screen to FILE when the program ends (text, or PNG in graphics)")
      ->type_name("FILE");
  app.add_flag("--screen-dump-attrs", o.screen_dump_attrs, "Add a grid of hex attribute bytes to text screen dumps");
  app.add_option("--com-ports", o.com_ports, "COM ports the BIOS lists, e.g. 1,2 or none")
      ->type_name("LIST")->capture_default_str();
  app.add_option("--printer", o.printer, "Printer target: a file PATH or file:PATH (and the back end's device and pipe targets)")
      ->type_name("TARGET")
      ->capture_default_str();
  app.add_option("--start-time", o.start_time, "Local time at start, \"YYYY-MM-DD HH:MM:SS\"")
      ->type_name("TIME")->default_str("the host clock");
  app.add_option("--max-seconds", o.max_seconds, "End the run (exit code 3) after S seconds of virtual time; 0: no limit")
      ->type_name("S")
      ->check(kNonNegativeSeconds)
      ->capture_default_str();
  app.add_option("--grace", o.grace_seconds,
                 "A run without a terminal ends (exit code 3) once the key script and the receive input are spent "
                 "and nothing has changed for S seconds of virtual time")
      ->type_name("S")
      ->check(kNonNegativeSeconds)
      ->capture_default_str();
  app.add_option("--rx-text", o.rx_text, "Received text as it appears on the screen: FILE, - (standard output) or none")
      ->type_name("FILE")
      ->default_str("- in a headless run, else none");
  app.add_option("--video-mode", o.video_mode, "Text mode at start: 3 (colour) or 7 (monochrome)")
      ->check(CLI::IsMember({3, 7}))
      ->capture_default_str();
}

void resolve_platform_options(PlatformOptions& o, bool stdout_is_terminal) {
  // The screen comes first because the defaults for the clock and the received text depend on it.
  // With output to a file and no options, the result is headless, fast and "-"; adding "--screen
  // tty" makes it realtime and "none".
  if (o.screen.empty()) o.screen = stdout_is_terminal ? "tty" : "headless";
  o.screen_kind = o.screen == "tty" ? ScreenKind::tty : ScreenKind::headless;
  if (o.clock.empty()) o.clock = o.screen_kind == ScreenKind::tty ? "realtime" : "fast";
  o.clock_mode = o.clock == "realtime" ? ClockMode::realtime : ClockMode::fast;
  // The parsed list is only a check and is dropped; machine_config parses the text again.
  std::vector<int> ports;
  if (!parse_com_ports(o.com_ports, ports))
    throw std::invalid_argument("--com-ports: '" + o.com_ports + "' is not a list of 1..4 (e.g. 1,2) or none");
  int64_t t;
  if (!o.start_time.empty() && !parse_start_time(o.start_time, t))
    throw std::invalid_argument("--start-time: '" + o.start_time + "' is not a date and time \"YYYY-MM-DD HH:MM:SS\"");
  if (o.rx_text.empty()) o.rx_text = o.screen_kind == ScreenKind::headless ? "-" : "none";
  if (o.printer.empty()) throw std::invalid_argument("--printer: the target is empty");
}

}  // namespace pc
