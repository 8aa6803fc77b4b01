// The paddle contacts from the key script and from the keyboard hold, at
// their virtual times.
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "platform/keyscript.h"
#include "platform/machine.h"
#include "platform/paddle.h"
#include "tests/support/machine.h"

namespace {

using pc::KeyScript;
using pc::seconds_to_units;
using pc::VTime;

using testsupport::fast_config;

// The name given here is the one that error messages carry, as in "p.keys:2:".
std::shared_ptr<KeyScript> parse(const std::string& text) {
  std::istringstream in(text);
  return KeyScript::parse(in, "p.keys");
}

struct Change {
  double at_s;
  bool dot, dash;
  // Compares the seconds exactly, which works only because Recorder rounds its times to whole
  // milliseconds first.
  bool operator==(const Change&) const = default;
};

// Lets gtest print a readable list when two vectors of changes differ.
std::ostream& operator<<(std::ostream& os, const Change& c) {
  return os << c.at_s << (c.dot ? " dot" : "") << (c.dash ? " dash" : "");
}

struct Recorder : pc::PaddleInput {
  std::vector<Change> changes;
  // Adding 0.5 before the cut to an integer rounds to the nearest millisecond. A time just under
  // 2.198 s becomes 2198 and then 2.198, the same double as the literal in the expected list.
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
    auto s = parse(std::string("# paddle\n1.5 paddle ") + c.word + "\n");
    // The "# paddle" line yields no entry, so the action is found at index 0.
    ASSERT_EQ(s->lines().size(), 1u);
    const KeyScript::Action& a = s->lines()[0].actions.at(0);
    EXPECT_EQ(a.kind, KeyScript::Kind::paddle) << c.word;
    EXPECT_EQ(a.contacts, c.contacts) << c.word;
  }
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
  // The "+0.25" counts from the line before it, giving 0.75 s. The last line holds two actions for
  // the same moment.
  auto script = parse("0.5 paddle dot\n+0.25 paddle both\n1.0 paddle none F1\n");
  {
    pc::Machine machine(fast_config());
    auto rec = std::make_shared<Recorder>();
    machine.attach_paddle(rec);
    script->start(machine);
    machine.wait_for(seconds_to_units(2));
    EXPECT_EQ(rec->changes, (std::vector<Change>{{0.5, true, false}, {0.75, true, true}, {1.0, false, false}}));
    EXPECT_TRUE(script->finished());
  }
  pc::Machine bare(fast_config());
  auto again = parse("0 F1\n0.5 paddle dot\n");
  try {
    // The refusal must come from start itself, before any waiting: the paddle line is not due
    // until 0.5 s.
    again->start(bare);
    ADD_FAILURE() << "started without a paddle";
  } catch (const pc::KeyScriptError& e) {
    EXPECT_NE(std::string(e.what()).find("p.keys:2: paddle:"), std::string::npos) << e.what();
  }
}

TEST(PaddleHold, APressHoldsItsContactAndRepeatsKeepItClosed) {
  pc::Machine machine(fast_config());
  Recorder rec;
  pc::PaddleHold hold(machine, rec, seconds_to_units(0.09));
  // Waits until an absolute time by waiting for the difference from now, so the times given must
  // not go backwards.
  auto at = [&](double s) { machine.wait_for(seconds_to_units(s) - machine.now()); };

  at(1.0);
  hold.press(pc::PaddleHold::dot);  // a tap
  EXPECT_TRUE(hold.closed(pc::PaddleHold::dot));
  at(2.0);
  // A held key: the first press, then auto-repeat every 33 ms for 0.3 s.
  for (int k = 0; k < 10; ++k) {
    // Repeats come 33 ms apart, well inside the 90 ms hold, so the contact never opens between
    // them. The last press, at 2.297 s, moves the release to 2.387 s. The dot pressed at k = 6, at
    // 2.198 s, opens on its own at 2.288 s while the dash stays closed.
    at(2.0 + 0.033 * k);
    hold.press(pc::PaddleHold::dash);
    if (k == 6) hold.press(pc::PaddleHold::dot);  // the other contact meanwhile
  }
  at(3.0);
  EXPECT_FALSE(hold.closed(pc::PaddleHold::dash));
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
    // The press leaves a release due 90 ms later, and the hold is destroyed before that time
    // comes.
    pc::PaddleHold hold(machine, rec, seconds_to_units(0.09));
    hold.press(pc::PaddleHold::dot);
  }
  machine.wait_for(seconds_to_units(1));
  // The one change is the press: neither the destructor nor the late release reports another.
  EXPECT_EQ(rec.changes.size(), 1u);
}

}  // namespace
