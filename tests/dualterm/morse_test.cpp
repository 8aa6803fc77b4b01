// Morse on the emulated PC: keyed DCD timelines decoded with speed
// learning, typed text and the paddle keyed back out, and the pure pattern
// and estimate helpers.
#include <gtest/gtest.h>

#include "dualterm/morse.h"
#include "dualterm/rtty.h"
#include "dualterm/tick.h"
#include "tests/dualterm/fixture.h"
#include "platform/scheduler.h"

namespace {

using dtt::DualtermTest;

class MorseTest : public DualtermTest {
 protected:
  // The window's text up to its cursor; rows end in '|'.
  std::string window_before_cursor() const {
    std::string out, row;
    for (int i = 0; i < rt.window_pos / 2; ++i) {
      if (i && i % 80 == 0) {
        while (!row.empty() && row.back() == ' ') row.pop_back();
        out += row + "|";
        row.clear();
      }
      row += char(vid_status_char(19 + i / 80, i % 80));
    }
    if (rt.window_pos && (rt.window_pos / 2) % 80 == 0) {
      while (!row.empty() && row.back() == ' ') row.pop_back();
      return out + row + "|";
    }
    return out + row;
  }
  void SetUp() override {
    DualtermTest::SetUp();
    start();
  }
  // Keys `code` on DCD from now + 0.2 s: '.' and '-' elements, ' ' a
  // character gap, '/' a word gap, '~' a 5 ms drop-out inside the element
  // being keyed, '^' a character gap with a 5 ms burst late in it. Returns
  // the end time plus two seconds of silence.
  double key(const std::string& code, double unit_s) {
    return key_from(pc::units_to_seconds(machine().now()) + 0.2, code, unit_s) + 2;
  }
  // The same from second `t` on; returns the time after the last gap.
  double key_from(double t, const std::string& code, double unit_s) {
    auto at = [&](bool level) { lines().at(pc::seconds_to_units(t), level); };
    for (size_t i = 0; i < code.size(); ++i) {
      char c = code[i];
      if (c == '^') {
        // Past the dash threshold (2 units of space) but inside the gap.
        t += 1.4 * unit_s;
        at(true);
        t += 0.005;
        at(false);
        t += 0.6 * unit_s - 0.005;
      } else if (c == ' ') {
        t += 2 * unit_s;
      } else if (c == '/') {
        t += 6 * unit_s;
      } else if (c == '.' || c == '-') {
        double len = (c == '.' ? 1 : 3) * unit_s;
        at(true);
        if (i + 1 < code.size() && code[i + 1] == '~') {
          t += len / 2;
          at(false);
          t += 0.005;
          at(true);
          t += len / 2 - 0.005;
        } else {
          t += len;
        }
        at(false);
        t += unit_s;
      }
    }
    return t;
  }
  std::string received(const std::string& code, double unit_s = 0.060) {
    loop_until(key(code, unit_s));
    return window_before_cursor();
  }
  // Key-down periods of the sidetone (LCR 0x03 on, 0x43 off) in units.
  std::string keyed(double seconds) {
    machine().ports().clear_trace();
    machine().ports().start_trace(dtt::kCom1 + 3, dtt::kCom1 + 3);
    loop_for(seconds);
    std::string out;
    pc::VTime on = 0;
    bool down = false;
    pc::VTime unit = pc::VTime(rt.morse_unit_ticks) * 1165 * pc::kUnitsPerPitTick;
    pc::VTime last_off = 0;
    for (const auto& a : machine().ports().trace()) {
      if (a.dir != pc::PortAccess::Dir::out) continue;
      if (a.value == 0x03 && !down) {
        if (last_off && a.at - last_off > 2 * unit) out += ' ';
        down = true;
        on = a.at;
      } else if (a.value == 0x43 && down) {
        down = false;
        out += (a.at - on) > 2 * unit ? '-' : '.';
        last_off = a.at;
      }
    }
    return out;
  }
};

const char* kParis = ".--. .- .-. .. .../.--. .- .-. .. .../";

TEST_F(MorseTest, DecodesTextAndLearnsTheSendersSpeed) {
  EXPECT_EQ(received(std::string(kParis) + "-.-. --.-/-.. ."), "PARIS PARIS CQ DE");
  // 60 ms = 61.5 ticks of 1/1024.2 s, in eighths of a tick.
  EXPECT_NEAR(rt.unit, 0.060 * 1024.2 * 8, 8 * 3);
  EXPECT_NEAR(rt.morse_unit_ticks, 61, 3);
  EXPECT_GT(rt.dash_threshold, rt.unit);
  EXPECT_GT(rt.word_threshold, rt.dash_threshold);
}

struct SignCase {
  const char* name;
  const char* code;
  const char* text;
};

class MorseSigns : public MorseTest, public ::testing::WithParamInterface<SignCase> {};

TEST_P(MorseSigns, DecodeAfterTraining) {
  const SignCase& c = GetParam();
  std::string got = received(std::string(kParis) + c.code + "/");
  ASSERT_EQ(got.rfind("PARIS PARIS ", 0), 0u) << got;
  EXPECT_EQ(got.substr(12), c.text) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Table, MorseSigns,
    ::testing::Values(SignCase{"eight_dots_blank", "........", " "},
                      SignCase{"seven_dots", ".......", " IRRUNG "},
                      SignCase{"six_dots", "......", " IRRUNG "},
                      SignCase{"ar_new_line", ".-.-.", "AR|"},
                      SignCase{"ae", ".-.-", "AE"},
                      SignCase{"question", "..--..", "?"},
                      SignCase{"at_sign_not_cq", "-.-.--.", "@"},
                      SignCase{"dropout_in_dash", "-~-", "M"},
                      SignCase{"burst_in_a_letter_gap", "-...^-.-.", "BC"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MorseTest, DecodingGoesOnAfterAPauseThatFlushedTheCharacter) {
  // The two seconds of silence after each call flush the last character;
  // the flushed space slot is a long space, not a glitch to merge.
  EXPECT_EQ(received(std::string(kParis) + "-.-."), "PARIS PARIS C");
  std::string got = received("-.-. --.-/-.. .");
  EXPECT_EQ(got.rfind("PARIS PARIS C ", 0), 0u) << got;
  EXPECT_EQ(got.substr(got.size() - 6), " CQ DE") << got;
}

// The learnt unit must lie within 16 to 95 ticks (about 75 to 12.8 words
// per minute); outside it the receiver stays untrained.
TEST_F(MorseTest, SendersFromSixteenTo95TicksAreLearntAndOthersNot) {
  struct Case {
    double unit_ticks;
    bool learnt;
  } cases[] = {{18, true}, {40, true}, {88, true}, {100, false}};
  for (const auto& c : cases) {
    restart();
    start();
    std::string got = received(std::string(kParis) + "-.-.", c.unit_ticks / 1024.2);
    if (c.learnt) {
      EXPECT_EQ(got, "PARIS PARIS C") << c.unit_ticks;
      EXPECT_NEAR(rt.unit / 8.0, c.unit_ticks, 1.5) << c.unit_ticks;
      EXPECT_NEAR(rt.morse_unit_ticks, c.unit_ticks, 1.5) << c.unit_ticks;
    } else {
      EXPECT_EQ(rt.unit, 0) << c.unit_ticks;
      EXPECT_EQ(rt.dash_threshold, 0) << c.unit_ticks;
      EXPECT_EQ(rt.morse_unit_ticks, 56) << c.unit_ticks;
    }
  }
}

// Training starts once six periods exist and then takes every further
// four: a sender that speeds up after its fourth dot is followed exactly
// at the start of the eighth dot (the first pass on two fast pairs).
TEST_F(MorseTest, TrainingRunsAfterSixPeriodsAndThenEveryFour) {
  const double slow = 0.060, fast = 0.040, t0 = 0.2;
  std::vector<double> dot_start;
  double t = t0;
  for (int k = 0; k < 10; ++k) {
    dot_start.push_back(t);
    t = key_from(t, ".", k < 4 ? slow : fast);
  }
  auto unit_ms = [&](double at) {
    run_seconds(at - pc::units_to_seconds(machine().now()));
    return rt.unit / 8.0 / 1.0242;
  };
  EXPECT_EQ(unit_ms(dot_start[3] - 0.003), 0);
  EXPECT_NEAR(unit_ms(dot_start[3] + 0.010), 60, 2);
  EXPECT_NEAR(unit_ms(dot_start[7] - 0.003), 60, 2);
  EXPECT_NEAR(unit_ms(dot_start[7] + 0.010), 40, 2);
}

// A sender that goes from 20 to 27 words per minute and back in one
// transmission is read throughout, the unit following it.
TEST_F(MorseTest, SpeedChangesInTheMiddleOfATransmissionAreFollowed) {
  double t = key_from(0.2, kParis, 0.060);
  t = key_from(t, std::string(kParis) + kParis, 0.045);
  loop_until(t - 0.5);
  double fast_unit = rt.unit / 8.0 / 1.0242;
  t = key_from(t, std::string(kParis) + "-.-", 0.060);
  loop_until(t + 2);
  EXPECT_NEAR(fast_unit, 45, 2);
  EXPECT_EQ(window_before_cursor(), "PARIS PARIS PARIS PARIS PARIS PARIS PARIS PARIS K");
  EXPECT_NEAR(rt.unit / 8.0 / 1.0242, 60, 3);
}

// Hand keying: every element and gap off by up to a quarter either way,
// dashes heavy at 3.5 units, letter gaps stretched.
TEST_F(MorseTest, HandSentTimingIsRead) {
  const char* text = "-.-. --.-/-.. ./-.. .-.. ----- -..- -.-- --../.--. ... ./-.-";
  uint32_t seed = 12345;
  auto spread = [&] {
    seed = seed * 1103515245u + 12345u;
    return 0.75 + 0.5 * double((seed >> 16) & 0x7FFF) / 32767.0;
  };
  const double unit = 0.065;
  double t = 0.2;
  for (const char* p = text; *p; ++p) {
    auto at = [&](bool level) { lines().at(pc::seconds_to_units(t), level); };
    if (*p == '.' || *p == '-') {
      at(true);
      t += (*p == '.' ? 1.0 : 3.5) * unit * spread();
      at(false);
      t += unit * spread();
    } else if (*p == ' ') {
      t += 2.5 * unit * spread();
    } else {
      t += 6.5 * unit * spread();
    }
  }
  loop_until(t + 2);
  EXPECT_EQ(window_before_cursor(), "CQ DE DL0XYZ PSE K");
}

TEST_F(MorseTest, PatternLayoutReversesTheElementsAboveTheEndMark) {
  struct Case {
    uint8_t received, table;
  } cases[] = {
      {0x40, 0x40},  // E: one dot
      {0xA0, 0x60},  // A .- arrives dash last, at bit 7
      {0x60, 0xA0},  // N -.
      {0x30, 0x90},  // D -..
      {0x00, 0x80},  // eight dots lost their end mark: a blank
      {0x01, 0x01},  // seven dots
      {0x54, 0x54},  // AR .-.-.
  };
  for (const auto& c : cases) EXPECT_EQ(morse_table_layout(c.received), c.table) << int(c.received);
}

TEST_F(MorseTest, UnitEstimateFromTwoPairsOfPeriods) {
  struct Case {
    const char* name;
    uint8_t history;
    uint16_t a, b, c, d, unit, expect;
  } cases[] = {
      {"both_unlike_close", 3, 480, 1440, 500, 1500, 0, 490},
      {"both_unlike_far", 3, 480, 1440, 1000, 3000, 0, 480},
      {"both_alike_close_new", 0, 480, 500, 470, 490, 0, 485},
      {"both_alike_keeps_smaller_unit", 0, 480, 500, 470, 490, 400, 400},
      {"both_alike_far", 0, 480, 500, 1400, 1500, 0, 490},
      {"alike_then_unlike", 1, 480, 500, 470, 1400, 0, 480},
      {"unlike_then_alike", 2, 480, 1440, 470, 490, 0, 480},
  };
  for (const auto& c : cases) {
    uint16_t b = c.b, d = c.d;
    EXPECT_EQ(morse_estimate(c.history, c.a, b, c.c, d, c.unit), c.expect) << c.name;
  }
}

TEST_F(MorseTest, TypedSignsAndCharactersAreKeyedAndEchoed) {
  set_transmit();
  push_text("+@");
  push_key(0x1C0D);
  EXPECT_EQ(keyed(8), ".--.. -.-.--. -...-");
  EXPECT_NE(page_text().find("A'CQ=|"), std::string::npos) << page_text();
  EXPECT_EQ(window_before_cursor().substr(0, 6), "A'CQ=|") << window_before_cursor();
}

// Key-down and key-up periods of the line tone in whole ticks of the
// 1024.2 Hz Morse tick, each preceded by '+' (down) or '-' (up).
std::vector<int> keyed_ticks(const std::vector<pc::PortAccess>& trace) {
  std::vector<int> out;
  const pc::VTime tick = pc::VTime(1165) * pc::kUnitsPerPitTick;
  pc::VTime last = 0;
  int level = -1;
  for (const auto& a : trace) {
    if (a.dir != pc::PortAccess::Dir::out || (a.value != 0x03 && a.value != 0x43)) continue;
    int now = a.value == 0x03;
    if (now == level) continue;
    if (level >= 0) {
      EXPECT_EQ((a.at - last) % tick, 0);
      out.push_back(int((a.at - last) / tick) * (level ? 1 : -1));
    }
    level = now;
    last = a.at;
  }
  return out;
}

TEST_F(MorseTest, SentElementsAndGapsHaveExactUnitLengths) {
  set_transmit();
  machine().ports().clear_trace();
  machine().ports().start_trace(dtt::kCom1 + 3, dtt::kCom1 + 3);
  push_text("AN N");
  loop_for(4);
  const int u = 56;
  // Dot 1, dash 3, element gap 1, letter gap 4, word gap 7 units; taking a
  // code from the queue adds one tick to the gap before it.
  EXPECT_EQ(keyed_ticks(machine().ports().trace()),
            (std::vector<int>{u, -u, 3 * u, -(4 * u + 1), 3 * u, -u, u, -(7 * u + 2), 3 * u, -u, u}));
}

TEST_F(MorseTest, SpeedPromptInTheMiddleOfSendingChangesTheNextElements) {
  set_transmit();
  machine().ports().clear_trace();
  machine().ports().start_trace(dtt::kCom1 + 3, dtt::kCom1 + 3);
  push_text("EEEEEEEE");
  loop_for(0.5);  // two dots sent, the third under way
  push_key(0x3D00);  // F3: '<' four times is four ticks slower
  push_text("<<<<");
  push_key(0x1C0D);
  loop_for(3);
  EXPECT_EQ(rt.morse_unit_ticks, 60);
  std::vector<int> got = keyed_ticks(machine().ports().trace());
  ASSERT_EQ(got.size(), 15u);
  EXPECT_EQ(got[0], 56);
  EXPECT_EQ(got[1], -(4 * 56 + 1));
  for (size_t i = 8; i < got.size(); ++i) EXPECT_EQ(std::abs(got[i]), i % 2 ? 4 * 60 + 1 : 60) << i;
}

TEST_F(MorseTest, SidetonePromptLessThanRaisesThePitchAndGreaterLowersIt) {
  set_transmit();
  push_text("<<<>");
  push_key(0x1C0D);
  EXPECT_EQ(sidetone_prompt(), Flow::carry_on);
  EXPECT_EQ(rt.sidetone_divisor, 1491 - 6);
  push_text(">>");
  push_key(0x1C0D);
  EXPECT_EQ(sidetone_prompt(), Flow::carry_on);
  EXPECT_EQ(rt.sidetone_divisor, 1491);
  EXPECT_EQ(pc::inp(dtt::kCom1 + 3), 0x43);  // any other key: tones off
}

TEST_F(MorseTest, SpeedPromptMakesTheNextPaddleContactADot) {
  set_transmit();
  // The prompt sets the request while it polls for a key.
  machine().scheduler().after(pc::seconds_to_units(0.2), [this] { machine().bios().push_key(0x1C0D); });
  EXPECT_EQ(speed_prompt(), Flow::carry_on);
  EXPECT_EQ(rt.dot_request, 1);
  lines().dash = true;
  std::string got = keyed(0.9);
  EXPECT_EQ(got.substr(0, 2), ".-") << got;
  EXPECT_EQ(rt.dot_request, 0);
}

// After the last paddle element and its one unit of key-up, the character
// is decoded one unit later; the word space follows after two idle steps of
// 256 ticks.
TEST_F(MorseTest, PaddleCharacterAndWordSpaceComeAtTheirIdleTimes) {
  set_transmit();
  machine().ports().clear_trace();
  machine().ports().start_trace(dtt::kCom1 + 3, dtt::kCom1 + 3);
  lines().dot = true;
  run_seconds(0.02);
  lines().dot = false;
  pc::VTime key_up = 0;
  double char_at = 0, space_at = 0;
  for (int ms = 0; ms < 1000 && !space_at; ++ms) {
    run_seconds(0.001);
    for (const auto& a : machine().ports().trace())
      if (a.dir == pc::PortAccess::Dir::out && a.value == 0x43 && !key_up) key_up = a.at;
    double now = pc::units_to_seconds(machine().now() - key_up);
    if (!char_at && rt.window_pos == 2) char_at = now;
    if (!space_at && rt.window_pos == 4) space_at = now;
  }
  ASSERT_EQ(vid_status_char(19, 0), 'E');
  const double tick = 1165.0 / 1193182.0;
  EXPECT_NEAR(char_at / tick, 2 * 56, 2);
  EXPECT_NEAR(space_at / tick, 2 * 56 + 512, 2);
}

TEST_F(MorseTest, KeyModeKeysDtrPerElementAndPttHoldsIt) {
  set_transmit();
  EXPECT_EQ(pc::inp(dtt::kCom1 + 4) & 1, 1);
  toggle_key_mode();
  EXPECT_EQ(rt.key_mode, 1);
  EXPECT_EQ(pc::inp(dtt::kCom1 + 4) & 1, 0);
  push_text("T");
  loop_for(0.1);
  EXPECT_EQ(pc::inp(dtt::kCom1 + 4) & 1, 1);
  loop_for(1);
  EXPECT_EQ(pc::inp(dtt::kCom1 + 4) & 1, 0);
}

TEST_F(MorseTest, KeyerFollowsTheKeyOnDcdAndDecodesWhatIsKeyed) {
  set_transmit();
  toggle_key_mode();
  toggle_keyer_mode();
  ASSERT_EQ(rt.keyer_mode, 0x80);
  lines().dcd = true;
  run_seconds(0.05);
  EXPECT_EQ(pc::inp(dtt::kCom1 + 3), 0x03);  // tone on with the key
  EXPECT_EQ(pc::inp(dtt::kCom1 + 4) & 1, 0);  // KEY mode: no DTR from the keyer
  lines().dcd = false;
  run_seconds(0.05);
  EXPECT_EQ(pc::inp(dtt::kCom1 + 3), 0x43);
  std::string got = received(std::string(kParis) + "-.-", 0.060);
  EXPECT_NE(got.find("PARIS K"), std::string::npos) << got;
}

TEST_F(MorseTest, PaddleDotsRepeatAndBothContactsSendNothing) {
  set_transmit();
  lines().dot = true;
  std::string dots = keyed(1.0);
  EXPECT_GE(dots.size(), 8u);
  EXPECT_EQ(dots.find_first_not_of('.'), std::string::npos) << dots;
  lines().dash = true;
  loop_for(0.3);
  EXPECT_EQ(keyed(1.0), "");
}

// F5, and F6 to the KEYER (which takes nothing out of the queue), in
// transmit empty the send queue.
TEST_F(MorseTest, F5AndF6InTransmitEmptyTheSendQueue) {
  for (uint16_t key : {uint16_t(0x3F00), uint16_t(0x4000)}) {
    restart();
    start();
    set_transmit();
    push_text("PARIS");
    loop_for(0.5);
    EXPECT_FALSE(queue_empty()) << key;
    EXPECT_EQ(dispatch_key(key), Flow::carry_on);
    EXPECT_TRUE(queue_empty()) << key;
  }
}

TEST_F(MorseTest, SpeedPromptChangesTheElementUnit) {
  uint8_t before = rt.morse_unit_ticks;
  push_text("<<<>");
  push_key(0x1C0D);
  EXPECT_EQ(speed_prompt(), Flow::carry_on);
  EXPECT_EQ(rt.morse_unit_ticks, before + 2);
  EXPECT_EQ(page_text().substr(page_text().size() - 13), "PRESS > OR <|");
}

}  // namespace
