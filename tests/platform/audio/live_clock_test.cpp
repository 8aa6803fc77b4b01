// Live capture is the master clock of a realtime run: virtual time follows
// the samples the device delivered. ALSA's null device delivers silence as
// fast as it is read, so ten minutes of virtual time pass in seconds with
// the capture as the clock (realtime waits run in 10 ms batches, each as far
// as the capture has come) and would take ten minutes by the host's clock.
#include <gtest/gtest.h>

#include "tests/support/run.h"

namespace {

using testsupport::bin;
using testsupport::run;

TEST(LiveCapture, IsTheClockOfARealtimeRun) {
  testsupport::TempDir dir;
  ASSERT_EQ(run(bin("statcfg") + " write --serial-port 1 --serial-irq 4", dir.path()).exit_code, 0);
  testsupport::write_file(dir.file("keys.txt"), "600 S-F10\n");
  auto r = run("timeout 60 " + bin("teleterm") +
                   " --screen headless --clock realtime --rx alsa:null --rx-rate 8000 --keys keys.txt",
               dir.path());
  EXPECT_EQ(r.exit_code, 0) << "exit 124: the run followed the host clock instead of the capture\n" << r.output;
}

}  // namespace
