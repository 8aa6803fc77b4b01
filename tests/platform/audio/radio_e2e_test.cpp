// The RTTY terminal run as a user runs it: keying a real rigctld (dummy rig
// on the loopback address) through --ptt, where the transmitter follows F1
// and "]" and is released when the program ends and when it is killed; and
// raw audio through pipes.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/audio/sample_io.h"
#include "tests/platform/audio/rigctld_fixture.h"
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
  std::vector<int> ptt_commands() { return radiotest::ptt_commands(dir_.file("rigctld.log")); }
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

TEST_F(TeletermWithRig, PttIsReleasedAndTheRecordingCompletedWhenTheProgramIsKilledWhileTransmitting) {
  testsupport::write_file(dir_.file("keys.txt"), "0.1 F1\n");
  // The grace keeps the run going past the script while it sends mark.
  auto r = run("timeout -s TERM 3 " + teleterm("realtime") + " --tx out.wav --audio-rate 8000 --grace 60", dir_.path());
  EXPECT_EQ(r.exit_code, 124) << r.output;  // ended by the signal
  uint32_t rate = 0;
  auto line = pc::audio::read_all(dir_.file("out.wav"), rate);
  EXPECT_GT(line.size(), size_t(rate));  // nearly 3 s of mark tone, header written
  std::vector<int> commands = ptt_commands();
  ASSERT_GE(commands.size(), 3u) << "never keyed";
  EXPECT_EQ(commands[commands.size() - 2], 1);
  EXPECT_EQ(commands.back(), 0);
  EXPECT_EQ(ptt_state(), "0");
}

}  // namespace

namespace {

// Raw samples through pipes (the terminal at its default 50 baud): a
// recording fed on standard input decodes into the receive log; typed text
// comes out on standard output as the mark and space tones.
TEST(TeletermPipes, RawAudioOnStandardInputDecodesAndTheLineToneGoesToStandardOutput) {
  testsupport::TempDir dir;
  ASSERT_EQ(run(bin("statcfg") + " write --serial-port 1 --serial-irq 4", dir.path()).exit_code, 0);
  ASSERT_EQ(run(bin("siggen") + " rtty --text \"RYRY CQ DE TEST\" --baud 50 --snr-db 10 -o in.wav", dir.path()).exit_code, 0);
  ASSERT_EQ(run("sox in.wav -t raw -e signed -b 16 -L in.raw", dir.path()).exit_code, 0);

  testsupport::write_file(dir.file("rx.keys"), "0.05 F7\n+0.05 Enter\neof+0.5 F7\n+0.1 S-F10\n");
  auto rx = run("sh -c 'cat in.raw | " + bin("teleterm") +
                    " --screen headless --clock fast --max-seconds 60 --keys rx.keys --rx - --rx-rate 8000'",
                dir.path());
  ASSERT_EQ(rx.exit_code, 0) << rx.output;
  EXPECT_NE(testsupport::read_file(dir.file("TEST.TXT")).find("RYRY CQ DE TEST"), std::string::npos);

  testsupport::write_file(dir.file("tx.keys"), "0.2 F1\n+0.2 \"RYRYRYRYRYRY\"\n+3 S-F10\n");
  auto tx = run("sh -c '" + bin("teleterm") +
                    " --screen headless --clock fast --max-seconds 60 --keys tx.keys --audio-rate 8000 --tx - "
                    ">out.raw 2>err.txt'",
                dir.path());
  ASSERT_EQ(tx.exit_code, 0) << tx.output << testsupport::read_file(dir.file("err.txt"));
  auto track = run(bin("sigscope") + " track raw:out.raw --window-ms 100", dir.path());
  ASSERT_EQ(track.exit_code, 0) << track.output;
  // Mark 1275 Hz (divisor 45: 1280 Hz) and space 2125 Hz (27: 2133 Hz)
  // alternate while RYRY is sent: every window lies between them.
  std::istringstream lines(track.output);
  double t, hz;
  int toned = 0;
  while (lines >> t >> hz) {
    if (hz == 0) continue;
    ++toned;
    EXPECT_GE(hz, 1279) << "at " << t;
    EXPECT_LE(hz, 2134) << "at " << t;
  }
  EXPECT_GT(toned, 20);
}

}  // namespace

namespace {

// Without a receive input the input counts as ended at the start, so eof
// key times run from there.
TEST(TeletermWithoutInput, EofKeyTimesCountFromTheStart) {
  testsupport::TempDir dir;
  ASSERT_EQ(run(bin("statcfg") + " write --serial-port 1 --serial-irq 4", dir.path()).exit_code, 0);
  testsupport::write_file(dir.file("keys.txt"), "eof+0.5 S-F10\n");
  auto r = run(bin("teleterm") + " --screen headless --clock fast --keys keys.txt --max-seconds 30", dir.path());
  EXPECT_EQ(r.exit_code, 0) << r.output;
}

}  // namespace
