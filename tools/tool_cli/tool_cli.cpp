#include "tools/tool_cli/tool_cli.h"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "platform/calendar.h"
#include "platform/options.h"

namespace tools {
namespace {

bool is_number(const std::string& word) {
  char* end = nullptr;
  std::strtod(word.c_str(), &end);
  return end != word.c_str() && *end == 0;
}

CLI::App* subcommand(CLI::App* app, const std::string& name) {
  for (CLI::App* sub : app->get_subcommands([](CLI::App*) { return true; }))
    if (sub->check_name(name)) return sub;
  return nullptr;
}

// The first word that looks like an option but is none of the known ones,
// following the subcommands as they are named; the options of a command's
// parents count as known too. Empty when there is none.
std::string unknown_option(CLI::App& app, int argc, char** argv, std::vector<pc::OptionName>& known) {
  std::vector<CLI::App*> chain{&app};
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--") break;
    if (word.size() < 2 || word[0] != '-' || is_number(word)) {
      if (CLI::App* sub = subcommand(chain.back(), word)) chain.push_back(sub);
      continue;
    }
    const bool long_form = word[1] == '-';
    const std::string name = long_form ? word.substr(0, word.find('=')) : word.substr(0, 2);
    const CLI::Option* found = nullptr;
    for (CLI::App* a : chain)
      if (!found) found = a->get_option_no_throw(name);
    if (!found) {
      for (CLI::App* a : chain)
        for (const CLI::Option* o : a->get_options())
          for (const std::string& n : o->get_lnames()) known.push_back({"--" + n, o->get_type_size() > 0});
      return word;
    }
    // "--name value" and "-n value": the value may look like an option.
    const bool value_attached = long_form ? word.find('=') != std::string::npos : word.size() > 2;
    if (found->get_type_size() > 0 && !value_attached) ++i;
  }
  return "";
}

}  // namespace

std::optional<int> parse(CLI::App& app, const char* tool, int argc, char** argv) {
  // The help's usage line names the tool, not the path it was started by.
  if (app.get_name().empty()) app.name(tool);
  try {
    app.parse(argc, argv);
    return std::nullopt;
  } catch (const CLI::ParseError& e) {
    // --help and --version come here too, with exit code 0.
    if (e.get_exit_code() == 0) return app.exit(e);
    std::vector<pc::OptionName> known;
    const std::string unknown = unknown_option(app, argc, argv, known);
    if (!unknown.empty()) {
      const std::string nearest = pc::nearest_option(unknown, known);
      std::fprintf(stderr, "%s: unknown option %s%s\n", tool, unknown.c_str(),
                   nearest.empty() ? "" : (" (did you mean " + nearest + "?)").c_str());
    } else {
      std::fprintf(stderr, "%s: %s\n", tool, e.what());
    }
    const bool commands = !app.get_subcommands([](CLI::App*) { return true; }).empty();
    std::fprintf(stderr, "%s --help lists the %s\n", tool, commands ? "commands and options" : "options");
    return kUsageError;
  }
}

std::optional<int64_t> parse_time_utc(const std::string& text) {
  if (text.empty()) return std::nullopt;
  if (text.find_first_not_of("0123456789") == std::string::npos) {
    if (text.size() > 12) return std::nullopt;
    return std::stoll(text);
  }
  // Fields of exactly their digits, taken from the front of `rest`.
  const char* rest = text.c_str();
  auto number = [&](int digits, int& out) {
    out = 0;
    for (int i = 0; i < digits; ++i, ++rest) {
      if (*rest < '0' || *rest > '9') return false;
      out = out * 10 + (*rest - '0');
    }
    return true;
  };
  auto take = [&](char c) { return *rest == c ? (++rest, true) : false; };
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!number(4, year) || !take('-') || !number(2, month) || !take('-') || !number(2, day)) return std::nullopt;
  if (take('T') || take(' ')) {
    if (!number(2, hour) || !take(':') || !number(2, minute)) return std::nullopt;
    if (take(':') && !number(2, second)) return std::nullopt;
  }
  int64_t zone_s = 0;
  if (!take('Z') && (*rest == '+' || *rest == '-')) {
    const int sign = *rest++ == '-' ? -1 : 1;
    int zh = 0, zm = 0;
    if (!number(2, zh)) return std::nullopt;
    take(':');
    if (*rest && !number(2, zm)) return std::nullopt;
    if (zh > 14 || zm > 59) return std::nullopt;
    zone_s = sign * (zh * 3600 + zm * 60);
  }
  if (*rest) return std::nullopt;
  // (60: a leap second, as ISO 8601 allows)
  if (month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 60) return std::nullopt;
  if (day > pc::days_in_month(year, month)) return std::nullopt;
  return pc::utc_seconds(year, month, day, hour, minute, second) - zone_s;
}

int finish(const char* tool, int exit_code) {
  // std::cout flushes stdout too (they are synchronised): errno from the
  // first failed write is the one to report.
  errno = 0;
  std::cout.flush();
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "%s: standard output: %s\n", tool,
                 errno ? std::strerror(errno) : "a write failed, the output is lost");
    return exit_code == 0 ? 1 : exit_code;
  }
  return exit_code;
}

}  // namespace tools
