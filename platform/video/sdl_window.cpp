/*
 * Shows the card's graphics picture in an SDL window and turns the window's key and text events
 * into BIOS keystrokes. A poll hook on the machine opens the window, drains events and redraws
 * when the card's generation has changed; an exit hook closes it. Keys travel by two routes: key
 * events carry named keys and Ctrl or Alt combinations, while text events carry printable ASCII.
 * The filters on both routes must stay matched, or one press is typed twice or lost.
 */
#include "platform/video/sdl_window.h"

#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "platform/bios.h"
#include "platform/machine.h"

namespace pc::video {
namespace {

// SDL numbers F1 to F10 consecutively, so SDLK_F3 - SDLK_F1 + 1 is 3 and gives "F3". Keypad keys
// map to their navigation names here; the caller has to filter out Num Lock digits first.
std::optional<std::string> base_name(SDL_Keycode key) {
  // Appended: "F" + to_string(n) trips g++ 12's false -Wrestrict.
  if (key >= SDLK_F1 && key <= SDLK_F10) return std::string("F").append(std::to_string(key - SDLK_F1 + 1));
  switch (key) {
    case SDLK_UP: case SDLK_KP_8: return "Up";
    case SDLK_DOWN: case SDLK_KP_2: return "Down";
    case SDLK_LEFT: case SDLK_KP_4: return "Left";
    case SDLK_RIGHT: case SDLK_KP_6: return "Right";
    case SDLK_HOME: case SDLK_KP_7: return "Home";
    case SDLK_END: case SDLK_KP_1: return "End";
    case SDLK_PAGEUP: case SDLK_KP_9: return "PgUp";
    case SDLK_PAGEDOWN: case SDLK_KP_3: return "PgDn";
    case SDLK_INSERT: case SDLK_KP_0: return "Ins";
    case SDLK_DELETE: case SDLK_KP_PERIOD: return "Del";
    case SDLK_ESCAPE: return "Esc";
    case SDLK_RETURN: case SDLK_KP_ENTER: return "Enter";
    case SDLK_BACKSPACE: return "Bksp";
    case SDLK_TAB: return "Tab";
    default: return std::nullopt;
  }
}

// Every mode fills the same 4:3 monitor picture, whatever its pixel count
// (320 x 200 and 720 x 348 have tall pixels).
int monitor_height(int width) { return width * 3 / 4; }

uint8_t shift_bits(uint16_t mod) {
  uint8_t bits = 0;
  if (mod & KMOD_RSHIFT) bits |= shift::kRightShift;
  if (mod & KMOD_LSHIFT) bits |= shift::kLeftShift;
  if (mod & KMOD_CTRL) bits |= shift::kCtrl;
  if (mod & KMOD_ALT) bits |= shift::kAlt;
  return bits;
}

class SdlWindow {
 public:
  SdlWindow(Machine& machine, std::shared_ptr<VideoAdapter> card) : machine_(machine), card_(std::move(card)) {}
  ~SdlWindow() { close(); }

  void poll() {
    if (failed_) return;
    if (!window_ && !card_->graphics()) return;
    if (!window_ && !open()) return;
    pump_events();
    auto now = std::chrono::steady_clock::now();
    // Redraws are at least 30 ms apart, about 33 a second at most. A change that arrives too early
    // stays pending, because shown_generation_ is updated only when a frame is really drawn.
    if (card_->generation() == shown_generation_ || now - last_frame_ < std::chrono::milliseconds(30)) return;
    last_frame_ = now;
    shown_generation_ = card_->generation();
    present();
  }

  // Runs from the exit hook, from a failed open() and from the destructor; the cleared pointers
  // keep a later call from destroying anything twice. The texture goes before its renderer, and
  // the renderer before its window.
  void close() {
    if (texture_) SDL_DestroyTexture(texture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
    if (window_ || failed_) SDL_Quit();
    texture_ = nullptr;
    renderer_ = nullptr;
    window_ = nullptr;
  }

 private:
  bool open() {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
      std::fprintf(stderr, "window: %s; the graphics screen is not shown\n", SDL_GetError());
      failed_ = true;
      return false;
    }
    Screen s;
    card_->render(s);
    // Narrow pictures are doubled: 320 pixels across opens at 640 x 480, while 720 opens at 720 x
    // 540.
    int width = std::max(s.width, 320);
    int scale = width <= 400 ? 2 : 1;
    window_ = SDL_CreateWindow("picture screen", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width * scale,
                               monitor_height(width) * scale, SDL_WINDOW_RESIZABLE);
    if (window_) renderer_ = SDL_CreateRenderer(window_, -1, 0);
    if (!window_ || !renderer_) {
      std::fprintf(stderr, "window: %s; the graphics screen is not shown\n", SDL_GetError());
      // Set before close(), which would otherwise skip SDL_Quit when no window was created. It
      // also makes poll() give up for good, so the message is printed once.
      failed_ = true;
      close();
      return false;
    }
    SDL_StartTextInput();
    // Any value other than the current generation makes poll() draw the first frame.
    shown_generation_ = card_->generation() - 1;
    return true;
  }

  void present() {
    Screen s;
    // With nothing to render, a black picture of the last texture size is shown, or 640 x 480
    // before there is a texture.
    if (!card_->render(s)) {
      s.width = tex_w_ ? tex_w_ : 640;
      s.height = tex_h_ ? tex_h_ : 480;
      s.rgb.assign(size_t(s.width) * s.height, 0);
    }
    // A mode change alters the picture size, which a texture cannot follow, so it is replaced and
    // the 4:3 logical size is set again.
    if (!texture_ || s.width != tex_w_ || s.height != tex_h_) {
      if (texture_) SDL_DestroyTexture(texture_);
      texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, s.width, s.height);
      tex_w_ = s.width;
      tex_h_ = s.height;
      SDL_RenderSetLogicalSize(renderer_, s.width, monitor_height(s.width));
    }
    if (!texture_) return;
    // The texture format has an alpha byte on top; this makes each pixel opaque.
    for (uint32_t& c : s.rgb) c |= 0xFF000000u;
    SDL_UpdateTexture(texture_, nullptr, s.rgb.data(), s.width * 4);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
    SDL_RenderPresent(renderer_);
  }

  void pump_events() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
      switch (e.type) {
        case SDL_QUIT:
          machine_.end_run(0, "picture window closed");
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
          uint16_t mod = e.key.keysym.mod;
          // Releases update the flags too, so the BIOS sees a modifier go up; only presses go on
          // to type a key. Auto-repeated presses are not filtered, so a held key types repeatedly.
          machine_.bios().set_shift_flags(shift_bits(mod));
          if (e.type != SDL_KEYDOWN) break;
          if (auto k = sdl_key_stroke(e.key.keysym.sym, mod)) machine_.bios().push_key(k->key_word, k->shift_bits);
          break;
        }
        case SDL_TEXTINPUT: {
          // Alt+digit also yields text; the key event already gave Alt-n.
          if (SDL_GetModState() & KMOD_ALT) break;
          // SDL delivers UTF-8, and only a single printable ASCII byte passes: "a" is typed, while
          // an accented letter, two or more bytes long, is dropped.
          unsigned char c = static_cast<unsigned char>(e.text.text[0]);
          if (c >= 0x20 && c < 0x7F && e.text.text[1] == 0) {
            KeyStroke k = key_for_char(c);
            machine_.bios().push_key(k.key_word, uint8_t(k.shift_bits | shift_bits(SDL_GetModState())));
          }
          break;
        }
        case SDL_WINDOWEVENT:
          // An exposed or resized window needs repainting even when the card's picture has not
          // changed.
          shown_generation_ = card_->generation() - 1;
          break;
        default:
          break;
      }
    }
  }

  Machine& machine_;
  std::shared_ptr<VideoAdapter> card_;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  int tex_w_ = 0, tex_h_ = 0;
  bool failed_ = false;
  uint64_t shown_generation_ = 0;
  std::chrono::steady_clock::time_point last_frame_{};
};

}  // namespace

std::optional<KeyStroke> sdl_key_stroke(int32_t sdl_key, uint16_t sdl_mod) {
  bool ctrl = sdl_mod & KMOD_CTRL, alt = sdl_mod & KMOD_ALT, shifted = sdl_mod & KMOD_SHIFT;
  uint8_t bits = shift_bits(sdl_mod);
  // With Num Lock on the keypad types digits, which come as text input.
  bool keypad_digit = (sdl_key >= SDLK_KP_1 && sdl_key <= SDLK_KP_0) || sdl_key == SDLK_KP_PERIOD;
  // Shift reverses Num Lock, so a shifted keypad key falls through to its navigation name.
  if (keypad_digit && (sdl_mod & KMOD_NUM) && !shifted) return std::nullopt;
  std::optional<std::string> base = base_name(sdl_key);
  if (!base) {
    // Letters and digits with Ctrl or Alt: no text input comes for them. The
  // flags are the modifiers actually held, not those the key name implies.
    bool letter = sdl_key >= SDLK_a && sdl_key <= SDLK_z;
    bool digit = sdl_key >= SDLK_1 && sdl_key <= SDLK_9;
    // Ctrl wins over Alt for letters: C with Ctrl held looks up "C-c", and with both held still
    // "C-c".
    if (ctrl && letter) base = std::string("C-") + char(sdl_key);
    else if (alt && (letter || digit)) base = std::string("A-") + char(sdl_key);
    else return std::nullopt;
    auto k = key_by_name(*base);
    if (!k) return std::nullopt;
    return KeyStroke{k->key_word, bits};
  }
  // Here Alt wins over Ctrl and Ctrl over Shift, since a name carries one prefix. If the prefixed
  // name is unknown, the plain key is used, still with the held modifiers as flags.
  const char* prefix = alt ? "A-" : ctrl ? "C-" : shifted ? "S-" : "";
  if (auto k = key_by_name(prefix + *base)) return KeyStroke{k->key_word, bits};
  if (auto k = key_by_name(*base)) return KeyStroke{k->key_word, bits};
  return std::nullopt;
}

void start_sdl_window(Machine& machine, std::shared_ptr<VideoAdapter> card) {
  // Both hooks hold the shared pointer, so the window object lives as long as either of them.
  auto window = std::make_shared<SdlWindow>(machine, std::move(card));
  machine.add_poll_hook([window] { window->poll(); });
  machine.add_exit_hook([window] { window->close(); }, ExitStage::terminal);
}

}  // namespace pc::video
