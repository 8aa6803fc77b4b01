// Command-line handling shared by the tools (statcfg, wpctool, siggen,
// sigscope, prnpreview, picrecv, picscore), so that they answer a usage error as the programs
// on the emulated PC do.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace CLI {
class App;
}

namespace tools {

// The exit code of a usage error (unknown option, missing or extra
// argument, bad value), as the programs use it.
constexpr int kUsageError = 2;

// Parses the command line. Returns nothing when the tool should go on, or
// the exit code: 0 after --help or --version, kUsageError after a message
// "TOOL: ..." on standard error. An option that none of the commands knows
// is named before any other complaint, with the nearest known option.
std::optional<int> parse(CLI::App& app, const char* tool, int argc, char** argv);

// Flushes standard output at the end of a run: a write that failed there (a
// full disk, a closed pipe reader) is reported and turns an exit code of 0
// into 1, as the output the caller asked for is lost.
int finish(const char* tool, int exit_code);

// A moment as seconds since 1970: either that number, or an ISO 8601 date
// and time "YYYY-MM-DDTHH:MM[:SS]" (a space for the T too; the date alone
// is its midnight) in UTC, or with a zone "Z", "+HH:MM", "+HHMM", "+HH".
// Nothing when the text is neither.
std::optional<int64_t> parse_time_utc(const std::string& text);

}  // namespace tools
