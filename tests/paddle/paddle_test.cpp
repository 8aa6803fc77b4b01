// The paddle contacts from the key script and the keyboard hold to the tone
// interface's CTS (dot) and DSR (dash) lines.
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "platform/audio/tone_interface.h"
#include "platform/keyscript.h"
#include "platform/machine.h"
#include "platform/paddle.h"
#include "platform/tty/paddle_keys.h"

#include <curses.h>

namespace {

using pc::KeyScript;
using pc::seconds_to_units;
using pc::VTime;

// start_time does not shift the times the tests compare: a script line at 0.5 is recorded at 0.5,
// not at 43200.5.
pc::MachineConfig fast_config() {
  pc::MachineConfig config;
  config.clock = pc::ClockMode::fast;
  config.start_time = 12 * 3600;
  return config;
}

// The text is read from memory; "p.keys" is only the label that error messages put before the line
// number, as in "p.keys:2:".
std::shared_ptr<KeyScript> parse(const std::string& text) {
  std::istringstream in(text);
  return KeyScript::parse(in, "p.keys");
}

struct Change {
  double at_s;
  bool dot, dash;
  bool operator==(const Change&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Change& c) {
  return os << c.at_s << (c.dot ? " dot" : "") << (c.dash ? " dash" : "");
}

struct Recorder : pc::PaddleInput {
  std::vector<Change> changes;
  void set_paddle(VTime at, bool dot, bool dash) override {
    // Milliseconds are exact enough to compare and print.
    changes.push_back({double(int64_t(pc::units_to_seconds(at) * 1000 + 0.5)) / 1000, dot, dash});
  }
};

TEST(PaddleScript, WordsSetTheContactsAndBadOnesAreRefusedWithTheLine) {
  struct Case {
    const char* word;
    uint8_t contacts;
  } cases[] = {{"dot", KeyScript::kPaddleDot},
               {"dash", KeyScript::kPaddleDash},
               {"both", KeyScript::kPaddleDot | KeyScript::kPaddleDash},
               {"none", 0}};
  for (const Case& c : cases) {
    // The leading comment line must not be stored: lines() holds one entry although the text has
    // two lines.
    auto s = parse(std::string("# paddle\n1.5 paddle ") + c.word + "\n");
    ASSERT_EQ(s->lines().size(), 1u);
    const KeyScript::Action& a = s->lines()[0].actions.at(0);
    EXPECT_EQ(a.kind, KeyScript::Kind::paddle) << c.word;
    EXPECT_EQ(a.contacts, c.contacts) << c.word;
  }
  // The fault sits on the second line each time, so the message has to count lines. A quoted "dot"
  // is refused just like a missing word.
  for (const char* bad : {"0 F1\n1 paddle dit\n", "0 F1\n1 paddle\n", "0 F1\n1 paddle \"dot\"\n"}) {
    try {
      parse(bad);
      ADD_FAILURE() << "accepted: " << bad;
    } catch (const pc::KeyScriptError& e) {
      EXPECT_STREQ(e.what(), "p.keys:2: paddle needs dot, dash, both or none") << bad;
    }
  }
}

TEST(PaddleScript, RunsAtItsTimesAndIsRefusedWithoutAPaddle) {
  // A plus sign counts from the line before, so both contacts close at 0.5 + 0.25 = 0.75, while a
  // plain 1.0 is a time from the start.
  auto script = parse("0.5 paddle dot\n+0.25 paddle both\n1.0 paddle none F1\n");
  {
    pc::Machine machine(fast_config());
    auto rec = std::make_shared<Recorder>();
    // The paddle has to be attached before start(), which refuses a script with paddle lines on a
    // machine that has none.
    machine.attach_paddle(rec);
    script->start(machine);
    machine.wait_for(seconds_to_units(2));
    EXPECT_EQ(rec->changes, (std::vector<Change>{{0.5, true, false}, {0.75, true, true}, {1.0, false, false}}));
    EXPECT_TRUE(script->finished());
  }
  pc::Machine bare(fast_config());
  auto again = parse("0 F1\n0.5 paddle dot\n");
  try {
    // The refusal comes from start() itself: no wait_for runs here, although the paddle line is
    // only due at 0.5.
    again->start(bare);
    ADD_FAILURE() << "started without a paddle";
  } catch (const pc::KeyScriptError& e) {
    EXPECT_NE(std::string(e.what()).find("p.keys:2: paddle:"), std::string::npos) << e.what();
  }
}

TEST(PaddleHold, APressHoldsItsContactAndRepeatsKeepItClosed) {
  pc::Machine machine(fast_config());
  Recorder rec;
  // The hold of 90 ms must be longer than the 33 ms between repeats, otherwise the contact would
  // open between two presses of a held key.
  pc::PaddleHold hold(machine, rec, seconds_to_units(0.09));
  // Turns a time on the test's scale into the remaining wait, so calls must go forward in time.
  auto at = [&](double s) { machine.wait_for(seconds_to_units(s) - machine.now()); };

  at(1.0);
  hold.press(pc::PaddleHold::dot);  // a tap
  EXPECT_TRUE(hold.closed(pc::PaddleHold::dot));
  at(2.0);
  // A held key: the first press, then auto-repeat every 33 ms for 0.3 s.
  for (int k = 0; k < 10; ++k) {
    at(2.0 + 0.033 * k);
    hold.press(pc::PaddleHold::dash);
    if (k == 6) hold.press(pc::PaddleHold::dot);  // the other contact meanwhile
  }
  at(3.0);
  EXPECT_FALSE(hold.closed(pc::PaddleHold::dash));
  // Twelve presses give six changes, because a press on a closed contact only moves its release.
  // The last dash comes at 2.0 + 9 * 0.033 = 2.297 and opens at 2.387; the dot pressed at k = 6,
  // time 2.198, opens by itself at 2.288.
  EXPECT_EQ(rec.changes, (std::vector<Change>{{1.0, true, false},
                                              {1.09, false, false},
                                              {2.0, false, true},
                                              {2.198, true, true},
                                              {2.288, false, true},
                                              {2.387, false, false}}));
}

TEST(PaddleHold, APendingReleaseOutlivingTheHoldDoesNothing) {
  pc::Machine machine(fast_config());
  Recorder rec;
  {
    // The hold is destroyed with its release still due at 0.09. The machine then runs past that
    // time, and the only change recorded must be the press.
    pc::PaddleHold hold(machine, rec, seconds_to_units(0.09));
    hold.press(pc::PaddleHold::dot);
  }
  machine.wait_for(seconds_to_units(1));
  EXPECT_EQ(rec.changes.size(), 1u);
}

TEST(PaddleKeys, NamesOfTwoDifferentKeys) {
  std::string error;
  auto keys = pc::tty::parse_paddle_keys("F11,F12", error);
  ASSERT_TRUE(keys) << error;
  EXPECT_TRUE(keys->dot.is_code && keys->dot.value == KEY_F(11));
  EXPECT_TRUE(keys->dash.is_code && keys->dash.value == KEY_F(12));
  keys = pc::tty::parse_paddle_keys("[,]", error);
  ASSERT_TRUE(keys) << error;
  EXPECT_TRUE(!keys->dot.is_code && keys->dot.value == '[' && keys->dash.value == ']');
  // Refused in turn: one name, three names, a function key past F12, the same key twice, a key
  // name that is not accepted, an empty name and F0.
  for (const char* bad : {"F11", "F11,F12,F1", "F13,F12", "F1,F1", "Tab,F2", ",F2", "F0,F2"}) {
    EXPECT_FALSE(pc::tty::parse_paddle_keys(bad, error)) << bad;
    EXPECT_FALSE(error.empty()) << bad;
  }
}

TEST(TonePaddle, ContactsPullCtsAndDsrLowFromTheirVirtualTime) {
  pc::audio::ToneSettings s;
  s.shift_hz = 0;
  pc::audio::ToneInterface tone(nullptr, s, 8000);
  constexpr uint8_t kMcr = 0x0B, kCts = 0x10, kDsr = 0x20;
  const VTime t0 = seconds_to_units(1.0);
  tone.set_paddle(t0, true, false);
  tone.set_paddle(t0 + 1000, true, true);
  tone.set_paddle(t0 + 2000, false, true);
  // All three changes are entered before the first read, so lines() must answer for the time asked
  // and not with the latest state. A closed contact reads as a 0 bit, and a change counts from its
  // exact unit: at t0 + 999 DSR is still high, at t0 + 1000 both are low.
  struct Read {
    VTime at;
    uint8_t lines;
  } reads[] = {{t0 - 1, kCts | kDsr}, {t0, kDsr}, {t0 + 999, kDsr}, {t0 + 1000, 0}, {t0 + 2500, kCts}};
  for (const Read& r : reads) EXPECT_EQ(tone.lines(r.at, kMcr) & (kCts | kDsr), r.lines) << r.at - t0;
}

}  // namespace
