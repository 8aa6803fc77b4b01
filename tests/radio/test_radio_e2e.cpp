// The RTTY terminal run as a user runs it, keying a real rigctld (dummy rig
// on the loopback address) through --ptt: the transmitter follows F1 and
// "]" and is released when the program ends, and when it is killed.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "rigctld_fixture.h"
#include "tests/support/run.h"

namespace {

using testsupport::bin;
using testsupport::run;

class TeletermWithRig : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(run(bin("statcfg") + " write --serial-port 1 --serial-irq 4", dir_.path()).exit_code, 0);
    ASSERT_EQ(rig_.query("t"), "0");
  }
  std::string ptt_state() { return rig_.query("t"); }
  // The PTT values the daemon was told to set, in order.
  std::vector<int> ptt_commands() {
    std::ifstream in(dir_.file("rigctld.log"), std::ios::binary);
    std::vector<int> values;
    std::string line;
    const std::string key = "rigctl_set_ptt: ptt=";
    while (std::getline(in, line))
      if (line.rfind(key, 0) == 0) values.push_back(std::stoi(line.substr(key.size())));
    return values;
  }
  std::string teleterm(const std::string& clock) {
    return bin("teleterm") + " --screen headless --clock " + clock + " --keys keys.txt --ptt " + rig_.target();
  }
  testsupport::TempDir dir_;
  radiotest::RigctldProcess rig_{dir_.file("rigctld.log")};
};

TEST_F(TeletermWithRig, PttFollowsDtrAndIsReleasedWhenTheProgramEndsKeyed) {
  // F1 transmit (DTR on), "]" back to receive, F1 again, and the program
  // ends while still transmitting.
  testsupport::write_file(dir_.file("keys.txt"), "0.2 F1\n+0.5 \"]\"\n+0.5 F1\n+0.5 S-F10\n");
  auto r = run(teleterm("fast") + " --max-seconds 60", dir_.path());
  ASSERT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(ptt_state(), "0");
  std::vector<int> commands = ptt_commands();
  // The first 0 is sent when the connection opens.
  ASSERT_GE(commands.size(), 4u);
  EXPECT_EQ(commands.front(), 0);
  EXPECT_EQ(commands.back(), 0);
  int ons = 0;
  for (size_t i = 1; i < commands.size(); ++i) {
    EXPECT_NE(commands[i], commands[i - 1]) << "entry " << i;
    ons += commands[i];
  }
  EXPECT_EQ(ons, 2);
}

TEST_F(TeletermWithRig, PttIsReleasedWhenTheProgramIsKilledWhileTransmitting) {
  testsupport::write_file(dir_.file("keys.txt"), "0.1 F1\n");
  auto r = run("timeout -s TERM 1.5 " + teleterm("realtime"), dir_.path());
  EXPECT_EQ(r.exit_code, 124) << r.output;  // ended by the signal
  std::vector<int> commands = ptt_commands();
  ASSERT_GE(commands.size(), 3u) << "never keyed";
  EXPECT_EQ(commands[commands.size() - 2], 1);
  EXPECT_EQ(commands.back(), 0);
  EXPECT_EQ(ptt_state(), "0");
}

}  // namespace
