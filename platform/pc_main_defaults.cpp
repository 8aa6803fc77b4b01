// Stand-ins for back-end libraries that are not linked. This library comes
// last on the link line, so a back end's own definitions win; the linker
// takes these weak ones only for a back end that is not there.
#include <memory>
#include <stdexcept>

#include "platform/frontend.h"
#include "platform/options.h"
#include "platform/program_help.h"

namespace pc {

__attribute__((weak)) std::shared_ptr<FrontEnd> make_tty_front_end(Machine&) {
  throw std::runtime_error("terminal front end not built (use --screen headless)");
}

// For a program without a help text of its own (the test programs).
__attribute__((weak)) ProgramHelp program_help() { return {}; }

__attribute__((weak)) void register_tty_options(OptionRegistry&) {}
__attribute__((weak)) void register_audio_options(OptionRegistry&) {}
__attribute__((weak)) void register_video_options(OptionRegistry&) {}

}  // namespace pc
