// The clock of a realtime run with live input: it never passes the samples
// delivered, holds while the source pauses, paces a pipe that delivers
// faster than real time, follows a sound card as it runs, and runs on with
// the host once the input has ended. A pipe is read as it arrives.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/audio/capture_clock.h"
#include "platform/audio/sample_io.h"

namespace {

using namespace pc;
using namespace pc::audio;

// A live source whose delivered samples the test sets: sample n is n + 1.
class FakeLive : public SampleSource {
 public:
  FakeLive(bool device, uint64_t* delivered, bool* ended) : device_(device), delivered_(delivered), ended_(ended) {}
  size_t read(float* out, size_t count) override {
    size_t n = size_t(std::min<uint64_t>(count, *delivered_ - next_));
    for (size_t i = 0; i < n; ++i) out[i] = float(++next_);
    return n;
  }
  uint32_t rate_hz() const override { return 8000; }
  std::optional<uint64_t> captured() override { return *delivered_; }
  bool closed() const override { return *ended_; }
  bool device_clock() const override { return device_; }

 private:
  bool device_;
  uint64_t* delivered_;
  bool* ended_;
  uint64_t next_ = 0;
};

constexpr int64_t kMs = 1000000;

struct Live {
  explicit Live(bool device = false)
      : clock(std::make_unique<FakeLive>(device, &delivered, &ended), [this] { return host; }) {}
  int64_t host = 0;
  uint64_t delivered = 0;
  bool ended = false;
  CaptureClock clock;
};

TEST(CaptureClock, FollowsThePipeHoldsWhileItPausesAndPacesABurst) {
  Live in;
  EXPECT_EQ(in.clock.now(), 0u);
  in.host = 5 * kMs;
  in.delivered = 40;  // 5 ms
  EXPECT_EQ(in.clock.now(), sample_time(40, 8000) - 1) << "up to, not onto, the first sample not delivered";
  // A pause shorter than the hold: time holds.
  in.host += 400 * kMs;
  EXPECT_EQ(in.clock.now(), sample_time(40, 8000) - 1);
  // Then ten seconds at once (a file through the pipe): consumed at the
  // host's pace, not in a jump.
  in.delivered += 80000;
  in.host += 100 * kMs;
  VTime t = in.clock.now();
  EXPECT_GT(t, sample_time(40, 8000) + seconds_to_units(0.099));
  EXPECT_LT(t, sample_time(40, 8000) + seconds_to_units(0.101));
  // A source that is ahead of the clock has not stopped, however long it
  // delivers nothing more (the pipe is full): no silence goes in.
  in.host += 2000 * kMs;
  EXPECT_NEAR(units_to_seconds(in.clock.now() - t), 2.0, 0.02);
  EXPECT_EQ(*in.clock.captured(), in.delivered);
  // The writer closes: time runs on with the host, past the last sample.
  in.ended = true;
  in.host += 20000 * kMs;
  EXPECT_GT(in.clock.now(), sample_time(in.delivered, 8000) + seconds_to_units(9));
}

TEST(CaptureClock, ASourceThatStopsIsHeardAsSilenceAfterTheHold) {
  Live in;
  in.delivered = 4;
  in.clock.now();
  in.host = 1 * kMs;
  in.clock.now();  // the clock has caught up with the source
  in.host = 1501 * kMs;  // a second past the hold
  VTime t = in.clock.now();
  EXPECT_NEAR(units_to_seconds(t), 1.0, 0.001);
  in.delivered = 6;  // the source comes back
  in.clock.now();
  std::vector<float> got(16, -1);
  size_t n = 0;
  while (size_t k = in.clock.read(got.data() + n, got.size() - n)) n += k;
  ASSERT_EQ(n, 16u);
  EXPECT_EQ(got[0], 1.0f);
  EXPECT_EQ(got[3], 4.0f);
  EXPECT_EQ(got[4], 0.0f) << "silence after what was delivered before the stop";
  std::vector<float> rest(9000);
  n = 0;
  while (size_t k = in.clock.read(rest.data() + n, rest.size() - n)) n += k;
  ASSERT_EQ(n, 8000u - 12 + 2);
  EXPECT_EQ(rest[n - 2], 5.0f) << "the later samples follow the silence";
  EXPECT_EQ(rest[n - 1], 6.0f);
}

TEST(CaptureClock, FollowsASoundCardAsItRuns) {
  Live card(true);
  card.clock.now();
  card.host = 10 * kMs;
  card.delivered = 8000 * 60;  // a card with no pacing of its own (ALSA null)
  EXPECT_EQ(card.clock.now(), sample_time(8000 * 60, 8000) - 1);
}

TEST(LivePipe, CountsWhatHasArrivedAndReadsItWithoutWaiting) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  auto source = open_source("raw:/dev/fd/" + std::to_string(fds[0]), 8000);
  ASSERT_TRUE(source->captured().has_value()) << "a pipe is a live source";
  EXPECT_EQ(*source->captured(), 0u);
  const uint8_t bytes[] = {0x00, 0x40, 0xFF, 0x7F, 0x00};  // two samples and half of a third
  ASSERT_EQ(write(fds[1], bytes, sizeof bytes), ssize_t(sizeof bytes));
  EXPECT_EQ(*source->captured(), 2u);
  float out[8];
  ASSERT_EQ(source->read(out, 8), 2u) << "what has arrived, without waiting for the rest";
  EXPECT_EQ(out[0], 0.5f);
  EXPECT_FALSE(source->closed());
  const uint8_t rest = 0x80;
  ASSERT_EQ(write(fds[1], &rest, 1), 1);
  close(fds[1]);
  EXPECT_EQ(*source->captured(), 3u);
  EXPECT_TRUE(source->closed());
  ASSERT_EQ(source->read(out, 8), 1u);
  EXPECT_EQ(out[0], -1.0f);
  EXPECT_EQ(source->read(out, 8), 0u);
  close(fds[0]);
}

TEST(LivePipe, AFileIsNotLive) {
  char path[] = "/tmp/rs-raw-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  const uint8_t bytes[] = {0x00, 0x40};
  ASSERT_EQ(write(fd, bytes, 2), 2);
  close(fd);
  auto source = open_source(std::string("raw:") + path, 8000);
  EXPECT_FALSE(source->captured().has_value());
  unlink(path);
}

}  // namespace
