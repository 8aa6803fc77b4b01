// The graphics card on every machine, and the --window option.
#include <CLI/CLI.hpp>

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/machine.h"
#include "platform/options.h"
#include "platform/video/video_attach.h"

namespace pc {

// Both callbacks share one string: the first lets the command line parser fill it, the second
// reads it when a machine is set up. It must be heap-held because both outlive this call. Empty
// means the option was not given.
void register_video_options(OptionRegistry& registry) {
  auto window = std::make_shared<std::string>();
  registry.add_options([window](CLI::App& app) {
    app.add_option("--window", *window,
                   "Show graphics modes in a window: sdl or none (default: sdl on a terminal with a display, "
                   "none headless)")
        ->check(CLI::IsMember({"sdl", "none"}));
  });
  registry.add_setup([window](Machine& machine, const PlatformOptions& options) {
    video::WindowKind kind = video::WindowKind::none;
    // An explicit choice wins over detection: `none` suppresses the window even on a terminal with
    // DISPLAY set, and `sdl` asks for it without looking at the terminal or the environment.
    if (*window == "sdl") {
      kind = video::WindowKind::sdl;
    } else if (window->empty() && options.screen_kind == ScreenKind::tty &&
               (std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY"))) {
      kind = video::WindowKind::sdl;
    }
    if (kind == video::WindowKind::sdl)
      machine.set_graphics_shown("which its window shows.");
    else if (*window == "none")
      machine.set_graphics_shown("which no window shows (--window none).");
    else
      machine.set_graphics_shown(
          "and there is no display to show it in (DISPLAY is not set). Keys still work;\n"
          "--screen headless --screen-dump FILE.png writes a picture of the screen.");
    video::attach_video(machine, kind);
  });
}

}  // namespace pc
