// Binds the graphics card to a Machine: its ports, the A000 window, the
// BIOS INT 10h hook, the graphics screen dump, and (optionally) the SDL
// window. The station record is read from MODE.DAT in the current
// directory at every mode set, as the viewer's own copy would be.
#pragma once

#include <memory>
#include <optional>

#include "platform/video/video_adapter.h"

namespace pc {
class Machine;
}

namespace pc::video {

enum class WindowKind { none, sdl };

// MODE.DAT's display fields, or nullopt when the file cannot be read.
std::optional<StationDisplay> read_station_display(const char* path = "MODE.DAT");

// Installs a card on `machine` and returns it (the machine keeps it alive
// through its hooks). `station` defaults to read_station_display.
std::shared_ptr<VideoAdapter> attach_video(Machine& machine, WindowKind window = WindowKind::none,
                                           std::function<std::optional<StationDisplay>()> station = {});

}  // namespace pc::video
