#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstdlib>

#include "platform/options.h"
#include "platform/tty/key_map.h"

namespace pc {

void register_tty_options(OptionRegistry& registry) {
  registry.add_options([](CLI::App& app) {
    app.add_flag_callback(
        "--keys-help",
        [] {
          std::fputs(tty::KeyMap::help(), stdout);
          std::exit(0);
        },
        "list the terminal's keys and the Ctrl-] chords for keys a terminal cannot send");
  });
}

}  // namespace pc
