// The two keys of --paddle-keys: names of keys a terminal sends, refused
// when they are not two different usable keys.
#include <gtest/gtest.h>

#include <curses.h>

#include "platform/tty/paddle_keys.h"

namespace {

TEST(PaddleKeys, NamesOfTwoDifferentKeys) {
  std::string error;
  auto keys = pc::tty::parse_paddle_keys("F11,F12", error);
  ASSERT_TRUE(keys) << error;
  EXPECT_TRUE(keys->dot.is_code && keys->dot.value == KEY_F(11));
  EXPECT_TRUE(keys->dash.is_code && keys->dash.value == KEY_F(12));
  keys = pc::tty::parse_paddle_keys("[,]", error);
  ASSERT_TRUE(keys) << error;
  EXPECT_TRUE(!keys->dot.is_code && keys->dot.value == '[' && keys->dash.value == ']');
  for (const char* bad : {"F11", "F11,F12,F1", "F13,F12", "F1,F1", "Tab,F2", ",F2", "F0,F2"}) {
    EXPECT_FALSE(pc::tty::parse_paddle_keys(bad, error)) << bad;
    EXPECT_FALSE(error.empty()) << bad;
  }
}

}  // namespace
