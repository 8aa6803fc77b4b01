// The main of every program: parses the shared platform options, builds the
// machine with its front end, key script and printer, runs program_main with
// the program's own arguments, and turns the program's end (return, exit or
// exec of the menu program) into the process's end.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/bios.h"
#include "platform/dos.h"
#include "platform/frontend.h"
#include "platform/frontend_headless.h"
#include "platform/keyscript.h"
#include "platform/machine.h"
#include "platform/options.h"
#include "platform/printer_file.h"
#include "platform/program_exec.h"
#include "platform/program_help.h"
#include "platform/screen_dump.h"
#include "platform/text_output.h"
#include "platform/stop.h"

int program_main(int argc, char** argv);

namespace pc {
namespace {

constexpr int kUsageError = 2;
// A run whose program ended with 0 but whose printer or received-text
// output failed.
constexpr int kOutputFailed = 4;

#ifndef RS_VERSION
#define RS_VERSION "unknown"
#endif
constexpr const char* kVersion = RS_VERSION;

// This run's platform options as arguments again, for the next program on
// the emulated PC (the menu and what it starts). The key script belongs to
// this run only.
std::vector<std::string> forwarded_options(const CLI::App& app) {
  std::vector<std::string> args;
  for (const CLI::Option* opt : app.get_options()) {
    if (opt->count() == 0 || opt->get_lnames().empty()) continue;
    std::string name = "--" + opt->get_lnames().front();
    if (name == "--help" || name == "--keys" || name == "--keys-help" || name == "--version") continue;
    if (opt->get_expected_max() == 0) {
      args.push_back(name);
      continue;
    }
    for (const std::string& value : opt->results()) args.push_back(name + "=" + value);
  }
  return args;
}

std::shared_ptr<PrinterSink> make_printer(const OptionRegistry& registry, const std::string& target) {
  if (registry.printer_factory()) return registry.printer_factory()(target);
  std::string path;
  if (!FilePrinter::file_target(target, path))
    throw std::invalid_argument("--printer: target '" + target + "' needs the radio interface back end; use a file path");
  return std::make_shared<FilePrinter>(path);
}

// The options the parser knows, as the splitter needs them.
std::vector<OptionName> option_names(CLI::App& app) {
  std::vector<OptionName> names;
  for (const CLI::Option* o : app.get_options()) {
    bool takes_value = o->get_expected_max() > 0;
    bool optional = takes_value && o->get_expected_min() == 0;
    for (const std::string& n : o->get_lnames()) names.push_back({"--" + n, takes_value, optional});
    for (const std::string& n : o->get_snames()) names.push_back({"-" + n, takes_value, optional});
  }
  for (const char* n : {"--help", "-h", "--version"}) names.push_back({n, false});
  return names;
}

std::string usage_line(const std::string& program) {
  const char* arguments = program_help().arguments;
  std::string line = "usage: " + program + " [OPTIONS]";
  if (arguments && *arguments) line += std::string(" [--] ") + arguments;
  return line;
}

// The usage line is ours (print_help); CLI11 lists the options.
class OptionListFormatter : public CLI::Formatter {
 public:
  std::string make_usage(const CLI::App*, std::string) const override { return ""; }
};

// --help: the program's synopsis and description, then every option.
void print_help(const CLI::App& app, const std::string& program) {
  std::string text = usage_line(program) + "\n";
  if (const char* description = program_help().description; description && *description)
    text += "\n" + std::string(description);
  text += "\nOptions stand anywhere on the command line; -- ends them, so that an argument may begin with -.\n";
  std::string options = app.help();
  while (!options.empty() && options.back() == '\n') options.pop_back();
  text += options;
  text +=
      "\n\n  -h, --help      this text\n"
      "  --version       the program's version\n"
      "\nExit codes: the program's own (0 normal end, 1 fatal error); 2 a bad option or key script;\n"
      "3 the --max-seconds limit, or a run without a terminal that nothing more can change (--grace);\n"
      "4 the printer or the received text could not be written; 128 + N stopped by signal N.\n";
  std::fputs(text.c_str(), stdout);
}

// Parses the command line into `options` and the program's own arguments
// (`rest`); returns the exit code when the run ends here: --help,
// --version, a bad option.
std::optional<int> parse_command_line(int argc, char** argv, CLI::App& app, PlatformOptions& options,
                                      std::vector<std::string>& rest) {
  std::string name = app.get_name();
  try {
    SplitCommandLine line = split_command_line(std::vector<std::string>(argv + std::min(argc, 1), argv + argc), option_names(app));
    for (const std::string& word : line.platform) {
      if (word == "--help" || word == "-h") {
        print_help(app, name);
        return 0;
      }
      if (word == "--version") {
        std::printf("%s %s\n", name.c_str(), kVersion);
        return 0;
      }
    }
    std::vector<std::string> words = line.platform;
    words.insert(words.begin(), argc > 0 ? argv[0] : name);
    std::vector<char*> wordp;
    for (std::string& w : words) wordp.push_back(w.data());
    app.parse(int(wordp.size()), wordp.data());
    resolve_platform_options(options, ::isatty(STDOUT_FILENO) == 1);
    rest = line.program;
    return std::nullopt;
  } catch (const UnknownOption& e) {
    std::string hint = e.nearest.empty() ? "" : " (did you mean " + e.nearest + "?)";
    std::fprintf(stderr, "%s: unknown option %s%s\n%s; %s --help lists the options\n", name.c_str(), e.option.c_str(),
                 hint.c_str(), usage_line(name).c_str(), name.c_str());
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr, "%s: %s\n%s; %s --help lists the options\n", name.c_str(), e.what(), usage_line(name).c_str(),
                 name.c_str());
  } catch (const std::invalid_argument& e) {
    std::fprintf(stderr, "%s: %s\n", name.c_str(), e.what());
  }
  return kUsageError;
}

int run(int argc, char** argv) {
  // Before the terminal library starts: it leaves handlers that are already
  // set alone.
  stop::install();
  OptionRegistry registry;
  // The radio set-up runs first: it attaches the paddle that the
  // terminal's paddle keys work.
  register_audio_options(registry);
  register_tty_options(registry);
  register_video_options(registry);

  PlatformOptions options;
  std::string program = argc > 0 ? argv[0] : "program";
  std::string name = program.substr(program.find_last_of('/') + 1);
  CLI::App app{"", name};
  app.set_help_flag();
  app.formatter(std::make_shared<OptionListFormatter>());
  add_platform_options(app, options);
  for (const auto& adder : registry.adders()) adder(app);

  std::vector<std::string> rest;
  if (std::optional<int> code = parse_command_line(argc, argv, app, options, rest)) return *code;
  if (app.count("--keys") && options.keys_file.empty()) {
    std::fputs(format_key_table(program_help().keys).c_str(), stdout);
    return 0;
  }

  std::shared_ptr<KeyScript> script;
  if (!options.keys_file.empty()) {
    try {
      script = KeyScript::load(options.keys_file);
    } catch (const KeyScriptError& e) {
      std::fprintf(stderr, "%s: key script %s\n", name.c_str(), e.what());
      return kUsageError;
    }
  }

  Machine machine(options.machine_config());
  std::shared_ptr<FrontEnd> front_end;
  std::shared_ptr<TextOutput> text;
  ProgramEnd end;
  bool outputs_ok = true;
  try {
    std::shared_ptr<PrinterSink> printer = make_printer(registry, options.printer);
    machine.attach_printer(printer);
    machine.add_exit_hook([printer] { printer->close(); }, ExitStage::outputs);
    if (options.rx_text != "none") {
      text = std::make_shared<TextOutput>(options.rx_text, machine.dos());
      machine.attach_text_sink([text](uint8_t c) { text->put(c); });
    }
    if (options.screen_kind == ScreenKind::tty) {
      front_end = make_tty_front_end(machine);
    } else {
      front_end = std::make_shared<HeadlessFrontEnd>();
      machine.dos().set_console_to_stdout(true);
    }
    machine.attach_front_end(front_end);
    DumpAttributes attrs = options.screen_dump_attrs ? DumpAttributes::yes : DumpAttributes::no;
    if (!options.screen_dump.empty()) {
      std::string path = options.screen_dump;
      machine.add_exit_hook([&machine, path, attrs] { write_exit_screen_dump(machine, path, attrs); }, ExitStage::screen);
    }
    machine.add_exit_hook([front_end] { front_end->shutdown(); }, ExitStage::terminal);
    // After the terminal is let go, so that the reason of a failure stays
    // readable.
    machine.add_exit_hook(
        [&machine, &outputs_ok, text, front_end, name] {
          std::string why = machine.printer().failure();
          // Said when it happened; again once the terminal shows it.
          if (!why.empty() && front_end->owns_terminal()) std::fprintf(stderr, "%s: %s\n", name.c_str(), why.c_str());
          outputs_ok = why.empty();
          if (text && !text->close()) outputs_ok = false;
        },
        ExitStage::terminal);
    // The script is attached before the back ends' set-up steps (an audio
    // input may end at once and tell it so) and started after them.
    if (script) {
      script->set_dump_writer([&machine, attrs](const std::string& path) { write_screen_dump(machine, path, attrs); });
      machine.attach_key_script(script);
    }
    for (const auto& setup : registry.setups()) setup(machine, options);
    if (script) script->start(machine);

    std::vector<std::string> args;
    args.push_back(program);
    args.insert(args.end(), rest.begin(), rest.end());
    std::vector<char*> argp;
    for (std::string& a : args) argp.push_back(a.data());
    argp.push_back(nullptr);
    end.code = program_main(int(args.size()), argp.data());
  } catch (const ProgramEnd& e) {
    end = e;
  } catch (const std::exception& e) {
    machine.run_exit_hooks();
    std::fprintf(stderr, "%s: %s\n", name.c_str(), e.what());
    return 1;
  }
  machine.run_exit_hooks();
  // A failed print is not covered up by the menu program taking over.
  if (!outputs_ok && (end.code == 0 || !end.exec_name.empty())) return kOutputFailed;
  if (!end.exec_name.empty()) return exec_next_program(end, forwarded_options(app), options.screen_kind == ScreenKind::tty);
  return end.code;
}

}  // namespace
}  // namespace pc

int main(int argc, char** argv) { return pc::run(argc, argv); }
