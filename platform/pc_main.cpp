// The main of every program: parses the shared platform options, builds the
// machine with its front end, key script and printer, runs program_main with
// the program's own arguments, and turns the program's end (return, exit or
// exec of the menu program) into the process's end.
#include <CLI/CLI.hpp>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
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
#include "platform/screen_dump.h"

int program_main(int argc, char** argv);

namespace pc {
namespace {

constexpr int kUsageError = 2;

// Headless runs end cleanly on SIGINT, SIGTERM and SIGHUP: the handler only
// notes the signal, and the next wait point ends the run through the exit
// hooks (files flushed, screen dumped). A second signal ends the process at
// once, for a program that never reaches a wait point.
volatile std::sig_atomic_t g_stop_signal = 0;

void note_signal(int sig) {
  if (g_stop_signal) {
    std::signal(sig, SIG_DFL);
    std::raise(sig);
    return;
  }
  g_stop_signal = sig;
}

void end_on_signals(Machine& machine) {
  struct sigaction sa {};
  sa.sa_handler = note_signal;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
  machine.add_poll_hook([&machine] {
    if (int sig = g_stop_signal) machine.end_run(128 + sig, std::string("stopped by signal ") + strsignal(sig));
  });
}

// Starts NAME.com, else NAME.exe, from the current directory with no
// arguments; returns only when neither could be started.
void exec_menu(const std::string& name) {
  std::fflush(stdout);
  std::fflush(stderr);
  for (const char* ext : {".com", ".exe"}) {
    std::string path = name.find('/') == std::string::npos ? "./" + name + ext : name + ext;
    char* args[] = {path.data(), nullptr};
    ::execv(path.c_str(), args);
  }
}

std::shared_ptr<PrinterSink> make_printer(const OptionRegistry& registry, const std::string& target) {
  if (registry.printer_factory()) return registry.printer_factory()(target);
  std::string path;
  if (!FilePrinter::file_target(target, path))
    throw std::invalid_argument("--printer: target '" + target + "' needs the radio interface back end; use a file path");
  return std::make_shared<FilePrinter>(path);
}

int run(int argc, char** argv) {
  OptionRegistry registry;
  // The radio set-up runs first: it attaches the paddle that the
  // terminal's paddle keys work.
  register_audio_options(registry);
  register_tty_options(registry);
  register_video_options(registry);

  PlatformOptions options;
  std::string program = argc > 0 ? argv[0] : "program";
  CLI::App app{"Platform options (the program's own arguments follow them, or follow --)", program};
  add_platform_options(app, options);
  for (const auto& adder : registry.adders()) adder(app);
  app.prefix_command();
  app.footer("The program's own arguments follow the platform options, or follow --.");
  try {
    app.parse(argc, argv);
    resolve_platform_options(options, ::isatty(STDOUT_FILENO) == 1);
  } catch (const CLI::ParseError& e) {
    int rc = app.exit(e);
    return rc == 0 ? 0 : kUsageError;
  } catch (const std::invalid_argument& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return kUsageError;
  }
  std::vector<std::string> rest = app.remaining();
  if (!rest.empty() && rest.front() == "--") rest.erase(rest.begin());

  std::shared_ptr<KeyScript> script;
  if (!options.keys_file.empty()) {
    try {
      script = KeyScript::load(options.keys_file);
    } catch (const KeyScriptError& e) {
      std::fprintf(stderr, "key script %s\n", e.what());
      return kUsageError;
    }
  }

  Machine machine(options.machine_config());
  std::shared_ptr<FrontEnd> front_end;
  ProgramEnd end;
  try {
    machine.attach_printer(make_printer(registry, options.printer));
    if (options.screen_kind == ScreenKind::tty) {
      front_end = make_tty_front_end(machine);
    } else {
      front_end = std::make_shared<HeadlessFrontEnd>();
      machine.dos().set_console_to_stdout(true);
      end_on_signals(machine);
    }
    machine.attach_front_end(front_end);
    DumpAttributes attrs = options.screen_dump_attrs ? DumpAttributes::yes : DumpAttributes::no;
    // Hooks run in the order added: the final dump sees the program's last
    // screen before the front end lets go of the terminal.
    if (!options.screen_dump.empty()) {
      std::string path = options.screen_dump;
      machine.add_exit_hook([&machine, path, attrs] { write_screen_dump(machine, path, attrs); });
    }
    machine.add_exit_hook([front_end] { front_end->shutdown(); });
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
    std::fprintf(stderr, "%s: %s\n", program.c_str(), e.what());
    return 1;
  }
  machine.run_exit_hooks();
  if (!end.exec_name.empty()) {
    exec_menu(end.exec_name);
    return 0;
  }
  return end.code;
}

}  // namespace
}  // namespace pc

int main(int argc, char** argv) { return pc::run(argc, argv); }
