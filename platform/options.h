// The platform options every program shares, taken off the command line
// wherever they stand (before or after the program's own arguments; "--"
// ends them) before the program sees its own arguments. Back-end libraries
// add their own options and set-up steps through an OptionRegistry: each
// defines its register_*_options function below, so nobody edits the
// parser.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/machine_config.h"
#include "platform/printer_sink.h"
#include "platform/program_help.h"

namespace CLI {
class App;
}

namespace pc {

class Machine;

enum class ScreenKind { tty, headless };

struct PlatformOptions {
  // Empty: realtime with a terminal, fast headless.
  std::string clock;
  // Empty: tty when standard output is a terminal.
  std::string screen;
  std::string keys_file;
  std::string screen_dump;
  bool screen_dump_attrs = false;
  std::string com_ports = "1,2";
  std::string printer = "PRN.OUT";
  std::string start_time;  // "YYYY-MM-DD HH:MM:SS", empty: the host clock
  double max_seconds = 0;
  // A run without host keys ends once the key script and the receive input
  // are spent and nothing has changed for this many virtual seconds
  // (MachineConfig::grace_seconds).
  double grace_seconds = 2;
  // Received text: a file, "-" (standard output) or "none"; empty: standard
  // output in a headless run, none with a terminal.
  std::string rx_text;
  int video_mode = 3;

  // Resolved by parse_platform_options.
  ClockMode clock_mode = ClockMode::fast;
  ScreenKind screen_kind = ScreenKind::headless;
  MachineConfig machine_config() const;
};

class OptionRegistry {
 public:
  using Adder = std::function<void(CLI::App&)>;
  using Setup = std::function<void(Machine&, const PlatformOptions&)>;
  using PrinterFactory = std::function<std::shared_ptr<PrinterSink>(const std::string& target)>;

  // Adds options to the shared parser.
  void add_options(Adder adder) { adders_.push_back(std::move(adder)); }
  // Runs once the machine is built, before the program starts, in the
  // order registered.
  void add_setup(Setup setup) { setups_.push_back(std::move(setup)); }
  // Builds the printer for --printer (a back end that knows device and pipe
  // targets); without one, only file targets work.
  void set_printer_factory(PrinterFactory factory) { printer_factory_ = std::move(factory); }

  const std::vector<Adder>& adders() const { return adders_; }
  const std::vector<Setup>& setups() const { return setups_; }
  const PrinterFactory& printer_factory() const { return printer_factory_; }

 private:
  std::vector<Adder> adders_;
  std::vector<Setup> setups_;
  PrinterFactory printer_factory_;
};

// Defined by platform_tty, platform_audio and platform_video.
void register_tty_options(OptionRegistry& registry);
void register_audio_options(OptionRegistry& registry);
void register_video_options(OptionRegistry& registry);

// Adds the shared options to `app`.
void add_platform_options(CLI::App& app, PlatformOptions& options);
// Checks and resolves the parsed values; throws std::invalid_argument with
// a message naming the option.
void resolve_platform_options(PlatformOptions& options, bool stdout_is_terminal);

// An option the shared parser knows: its long or short name with dashes,
// and whether it takes a value.
struct OptionName {
  std::string name;
  bool takes_value = false;
  bool value_optional = false;  // --keys: a value only when the next word is no option
};

// The command line split into the platform's options (each with its value)
// and the program's own arguments, in their order.
struct SplitCommandLine {
  std::vector<std::string> platform;
  std::vector<std::string> program;
};

// An argument that looks like an option but is none of the known ones.
struct UnknownOption : std::invalid_argument {
  UnknownOption(const std::string& given, std::string nearest_known)
      : std::invalid_argument("unknown option " + given), option(given), nearest(std::move(nearest_known)) {}
  std::string option;
  std::string nearest;  // the closest known option, empty when none is close
};

// Takes the known options off `args` (the words after the program name)
// wherever they stand: "--name value", "--name=value", flags; after "--"
// every word is the program's, so that one may begin with "-". A lone "-"
// is an argument. Throws UnknownOption for any other word starting with
// "-".
SplitCommandLine split_command_line(const std::vector<std::string>& args, const std::vector<OptionName>& known);
// The known option nearest to `given` by edit distance (at most a third of
// its length, and at least 1), or a known option that `given` begins;
// empty when none is that close.
std::string nearest_option(const std::string& given, const std::vector<OptionName>& known);

// "YYYY-MM-DD HH:MM:SS" as seconds since 1970 of the local wall clock.
bool parse_start_time(const std::string& text, int64_t& seconds);
// "1,2", "" or "none": the COM ports the BIOS lists.
bool parse_com_ports(const std::string& text, std::vector<int>& ports);

}  // namespace pc
