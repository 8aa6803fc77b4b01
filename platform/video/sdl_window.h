// A window that shows the emulated graphics screen (SDL2: the rendered
// frame goes to a streaming ARGB8888 texture, scaled to the window with the
// monitor's 4:3 aspect kept) and types the window's keys into the BIOS
// keyboard buffer with their Shift, Ctrl and Alt flags. It opens at the
// first graphics frame and stays until the program ends.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/keys.h"
#include "platform/video/video_adapter.h"

namespace pc {
class Machine;
}

namespace pc::video {

void start_sdl_window(Machine& machine, std::shared_ptr<VideoAdapter> card);

// The BIOS key for an SDL key with its modifiers (SDL_Keycode, SDL_Keymod);
// nullopt for keys that come as text input or give no BIOS key.
std::optional<KeyStroke> sdl_key_stroke(int32_t sdl_key, uint16_t sdl_mod);

}  // namespace pc::video
