/*
 * Declares the terminal options and later hands the chosen paddle keys to the machine's terminal
 * front end. Parsing fills a PaddleOptions that the setup callback reads once it is given a
 * machine. Bad key text, or a screen or interface that cannot serve the keys, ends in
 * std::invalid_argument.
 */
#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/options.h"
#include "platform/machine.h"
#include "platform/tty/key_map.h"
#include "platform/tty/paddle_keys.h"
#include "platform/tty/tty_front_end.h"

namespace pc {

namespace {

struct PaddleOptions {
  std::string keys;
  double hold_ms = 90;
};

void attach_paddle_keys(Machine& machine, const PlatformOptions& platform, const PaddleOptions& o) {
  // Throws on every call, so the code after a check can dereference what was checked.
  auto bad = [](const std::string& what) { throw std::invalid_argument("--paddle-keys: " + what); };
  std::string error;
  auto keys = tty::parse_paddle_keys(o.keys, error);
  if (!keys) bad(error);
  // Negating the range test also refuses NaN, which fails both comparisons.
  if (!(o.hold_ms >= 10 && o.hold_ms <= 2000))
    throw std::invalid_argument("--paddle-hold-ms: " + std::to_string(o.hold_ms) + " is outside 10..2000");
  auto* tty = dynamic_cast<TtyFrontEnd*>(machine.front_end());
  if (platform.screen_kind != ScreenKind::tty || !tty) bad("the keys are read by the terminal screen (--screen tty)");
  if (!machine.paddle()) bad("this interface has no paddle contacts (use --interface tone)");
  tty->set_paddle_keys(*keys, *machine.paddle(), seconds_to_units(o.hold_ms / 1000.0));
}

}  // namespace

void register_tty_options(OptionRegistry& registry) {
  // Both callbacks hold this pointer by value, so the fields bound to the options outlive this
  // function.
  auto paddle = std::make_shared<PaddleOptions>();
  registry.add_options([paddle](CLI::App& app) {
    const char* group = "Terminal";
    app.add_option("--paddle-keys", paddle->keys,
                   "two keys DOT,DASH that work the tone interface's Morse paddle (e.g. F11,F12; F1..F12 or a "
                   "character); the program no longer sees them")
        ->group(group);
    app.add_option("--paddle-hold-ms", paddle->hold_ms,
                   "a paddle key press closes its contact this long; auto-repeat keeps it closed")
        ->capture_default_str()->group(group);
    app.add_flag_callback(
        "--keys-help",
        [] {
          std::fputs(tty::KeyMap::help(), stdout);
          std::exit(0);
        },
        "list the terminal's keys and the Ctrl-] chords for keys a terminal cannot send");
  });
  registry.add_setup([paddle](Machine& machine, const PlatformOptions& platform) {
    // Without keys the hold time is neither range-checked nor used.
    if (!paddle->keys.empty()) attach_paddle_keys(machine, platform, *paddle);
  });
}

}  // namespace pc
