// The viewer on any station and picture: the first 16 bytes are the start
// of MODE.DAT (a station the viewer refuses ends the run), the next byte
// counts the key bytes that follow, and the rest is the WPC file. The
// picture is drawn, then the keys run through the key tables; a mark or
// frame stored with F1 or F2 must lie inside the picture.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "common/wpc.h"
#include "picview/display.h"
#include "picview/overlay.h"
#include "picview/render.h"
#include "picview/viewer.h"
#include "picview/viewer_state.h"
#include "platform/dos.h"
#include "platform/machine.h"
#include "platform/video/video_attach.h"

namespace {

constexpr uint16_t kShift = 0x0003, kCtrl = 0x0004;

// Every key the viewer acts on but F4 (no colour file here) and the two
// exit keys.
constexpr struct {
  uint16_t code, shift;
} kKeys[] = {
    {315, 0},     {316, 0},     {317, 0},     {323, 0},     {327, 0},     {328, 0},     {329, 0},
    {331, 0},     {333, 0},     {336, 0},     {337, 0},     {338, 0},     {339, 0},     {539, 0},
    {328, kShift}, {331, kShift}, {333, kShift}, {336, kShift}, {340, kShift}, {343, kShift}, {348, kShift},
    {358, kCtrl}, {371, kCtrl}, {372, kCtrl}, {397, kCtrl}, {401, kCtrl},
};

// A drawing or a dump of the largest screen takes a few tenths of a second
// here: more than three of them per input would only slow the search.
constexpr int kMaxSlowKeys = 3;
bool slow(uint16_t code) { return code == 323 || code == 348 || code == 358 || code == 340; }

// A private folder for the picture and the dumps, removed at exit.
std::string work_dir() {
  static std::string dir;
  char pattern[] = "/tmp/picview-fuzz-XXXXXX";
  if (!mkdtemp(pattern)) std::abort();
  dir = pattern;
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  });
  return dir;
}

bool in_picture(int16_t v, int16_t extent) { return v >= 0 && v <= (extent > 1 ? extent - 1 : 0); }

// F1 and F2 store the cross and the frame in picture coordinates, whatever
// the screen, the view and the header's size.
void check_stored(uint16_t code, const WpcHeader& h) {
  if (code == 315 && (!in_picture(h.mark_x, h.width) || !in_picture(h.mark_y, h.height))) std::abort();
  if (code == 316 && (!in_picture(h.crop_x0, h.width) || !in_picture(h.crop_x1, h.width) ||
                      !in_picture(h.crop_y0, h.height) || !in_picture(h.crop_y1, h.height)))
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string dir = work_dir();
  if (size < 17) return 0;
  StationRecord station;
  station_decode(data, 16, station);
  char problem[160];
  if (display_problem(station, problem, sizeof problem)) return 0;
  const size_t keys = data[16];
  if (size < 17 + keys) return 0;
  const uint8_t* key_bytes = data + 17;
  const uint8_t* file = key_bytes + keys;
  const size_t file_size = size - 17 - keys;
  if (file_size < kWpcHeaderBytes) return 0;

  const std::string name = dir + "/P";
  FILE* f = std::fopen((name + ".WPC").c_str(), "wb");
  if (!f || std::fwrite(file, 1, file_size, f) != file_size || std::fclose(f) != 0) std::abort();

  viewer_reset();
  pc::MachineConfig config;
  config.start_time = 0;
  pc::Machine machine(config);
  auto card = pc::video::attach_video(machine, pc::video::WindowKind::none, [&station] {
    return std::optional<pc::video::StationDisplay>(pc::video::StationDisplay{
        station.adapter_class, station.svga_chip, station.screen_width, station.screen_height});
  });
  try {
    vw.config = station;
    vw.fax_name = name.c_str();
    std::snprintf(vw.pic_path, sizeof vw.pic_path, "%s.WPC", name.c_str());
    wpc_decode(file, vw.header);
    vw.view_w = vw.header.width;
    vw.view_h = vw.header.height;
    vw.saved_mode = display_init(vw.config);
    overlay_start();
    if (!allocate_line_buffer()) return 0;
    redraw_scaled();
    bool start_menu = false;
    int slow_left = kMaxSlowKeys;
    for (size_t i = 0; i < keys; ++i) {
      const auto& k = kKeys[key_bytes[i] % (sizeof kKeys / sizeof kKeys[0])];
      if (slow(k.code) && slow_left-- <= 0) continue;
      dispatch_key(k.code, k.shift, start_menu);
      check_stored(k.code, vw.header);
    }
  } catch (const pc::ProgramEnd&) {
    // fatal(): a header rewrite or a dump file that failed; reported, not a fault.
  }
  return 0;
}
