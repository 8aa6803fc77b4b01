// Window keys to BIOS key words with their shift flags, as the viewer's key
// tables need them.
#include <SDL.h>
#include <gtest/gtest.h>

#include "platform/bios.h"
#include "platform/video/sdl_window.h"

namespace {

// Each table row passes a key code and modifier mask to sdl_key_stroke and checks the BIOS word,
// scan code in the high byte and character in the low one: Ctrl+A is 0x1E01, while F1 has no
// character and gives 0x3B00. Keys that produce text must yield no stroke.
TEST(SdlKeys, FunctionCursorAndControlKeysWithTheirModifiers) {
  struct Case {
    SDL_Keycode key;
    uint16_t mod;
    uint16_t word;
    uint8_t bits;
  } cases[] = {
      {SDLK_F1, KMOD_NONE, 0x3B00, 0},
      {SDLK_F1, KMOD_LSHIFT, 0x5400, pc::shift::kLeftShift},
      {SDLK_F10, KMOD_RSHIFT, 0x5D00, pc::shift::kRightShift},
      {SDLK_F9, KMOD_LCTRL, 0x6600, pc::shift::kCtrl},
      {SDLK_LEFT, KMOD_LCTRL, 0x7300, pc::shift::kCtrl},
      {SDLK_UP, KMOD_RCTRL, 0x8D00, pc::shift::kCtrl},
      {SDLK_DOWN, KMOD_LSHIFT, 0x5000, pc::shift::kLeftShift},
      {SDLK_PAGEUP, KMOD_NONE, 0x4900, 0},
      {SDLK_DELETE, KMOD_NONE, 0x5300, 0},
      {SDLK_ESCAPE, KMOD_NONE, 0x011B, 0},
      {SDLK_RETURN, KMOD_NONE, 0x1C0D, 0},
      {SDLK_a, KMOD_LCTRL, 0x1E01, pc::shift::kCtrl},
      {SDLK_KP_8, KMOD_NONE, 0x4800, 0},
  };
  for (const Case& c : cases) {
    auto k = pc::video::sdl_key_stroke(c.key, c.mod);
    ASSERT_TRUE(k) << SDL_GetKeyName(c.key) << " mod " << c.mod;
    EXPECT_EQ(k->key_word, c.word) << SDL_GetKeyName(c.key) << " mod " << c.mod;
    // Only the low four flags, the held shift, Ctrl and Alt keys, are compared; higher bits are
    // left out of the check.
    EXPECT_EQ(k->shift_bits & 0x0F, c.bits) << SDL_GetKeyName(c.key) << " mod " << c.mod;
  }
  // A stroke here as well as the text would enter the letter twice.
  EXPECT_FALSE(pc::video::sdl_key_stroke(SDLK_a, KMOD_NONE)) << "plain letters come as text";
  EXPECT_FALSE(pc::video::sdl_key_stroke(SDLK_KP_8, KMOD_NUM)) << "keypad digits under Num Lock come as text";
}

}  // namespace
