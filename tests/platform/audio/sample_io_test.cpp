// Audio files and raw pipes: what is written reads back, raw input split at
// odd byte counts, several channels mixed down, and clear errors.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/sample_io.h"
#include "tests/support/run.h"

namespace {

using namespace pc::audio;

// A sine in steps of 0.01 radian, about 628 samples a period, peaking at 0.8 so that nothing
// reaches full scale. It starts at 0 and the second sample is 0.008, so a raw file made from it
// opens with small values.
std::vector<float> ramp(size_t n) {
  std::vector<float> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = float(std::sin(0.01 * double(i))) * 0.8f;
  return v;
}

TEST(SampleIo, WavFlacAndRawOutputsReadBackWithinTwoSteps) {
  testsupport::TempDir dir;
  auto samples = ramp(5000);
  for (std::string target : {dir.file("a.wav"), dir.file("a.flac"), "raw:" + dir.file("a.raw")}) {
    auto out = open_writer(target, 11025);
    ASSERT_TRUE(out) << target;
    // Two writes of uneven length, 1234 and 3766 samples, must join with no gap or repeat; the
    // size and the sample-by-sample comparison below would show either.
    out->write(samples.data(), 1234);
    out->write(samples.data() + 1234, samples.size() - 1234);
    out->close();
    uint32_t rate = 0;
    // The same target string picks the format for reading. Raw samples carry no header, so for
    // that target the rate can come from nowhere but the last argument.
    auto back = read_all(target, rate, 11025);
    EXPECT_EQ(rate, 11025u) << target;
    ASSERT_EQ(back.size(), samples.size()) << target;
    // Two steps of 1/32768, about 0.00006, leave room for rounding to integer samples. ASSERT
    // stops at the first bad sample instead of reporting thousands.
    for (size_t i = 0; i < samples.size(); ++i) ASSERT_NEAR(back[i], samples[i], 2.0 / 32768) << target << " at " << i;
  }
  // "none" is not an error but gives a null writer, so a caller has to test the pointer before
  // writing.
  EXPECT_EQ(open_writer("none", 8000), nullptr);
}

TEST(SampleIo, RawInputFromAPipeSurvivesReadsThatSplitASample) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::thread writer([fd = fds[1]] {
    const uint8_t bytes[] = {0x00, 0x40, 0xFF, 0x7F, 0x00, 0x80, 0x01, 0x00};  // 16384, 32767, -32768, 1
    for (uint8_t b : bytes) {  // one byte per write: every read ends mid-sample
      ssize_t n = write(fd, &b, 1);
      (void)n;
      // The pause lets the reader take each byte before the next arrives; without it several bytes
      // could gather in the pipe and come out as whole samples.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Closing the write end is what gives the reader its end of input; left open, the loop below
    // would wait for ever.
    close(fd);
  });
  std::string path = "/dev/fd/" + std::to_string(fds[0]);
  auto source = open_source("raw:" + path, 8000);
  std::vector<float> got;
  // The loop ends at the first 0, so read must not return 0 while it holds just half a sample.
  float buf[16];
  while (size_t n = source->read(buf, 16)) got.insert(got.end(), buf, buf + n);
  writer.join();
  close(fds[0]);
  // Low byte first and divided by 32768: 0x00 0x40 is 0x4000, 16384, so 0.5. All four quotients
  // are exact in a float, hence the plain equality.
  EXPECT_EQ(got, (std::vector<float>{0.5f, 32767.0f / 32768, -1.0f, 1.0f / 32768}));
}

// 16-bit files are scaled by the reader itself, eight samples at a time:
// every value, the ends of the range and a length that leaves a tail read
// as the library's own float conversion reads them.
TEST(SampleIo, SixteenBitSamplesReadAsTheLibraryConvertsThem) {
  testsupport::TempDir dir;
  const std::string path = dir.file("all.wav");
  std::vector<short> values;
  // The counter is an int because a short could never exceed 32767 and the loop would not end.
  for (int v = -32768; v <= 32767; ++v) values.push_back(short(v));
  values.push_back(5), values.push_back(-3), values.push_back(32767);  // not a whole number of eights
  SF_INFO info{};
  info.samplerate = 8000, info.channels = 1, info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(sf_write_short(f, values.data(), sf_count_t(values.size())), sf_count_t(values.size()));
  sf_close(f);
  std::vector<float> want(values.size());
  f = sf_open(path.c_str(), SFM_READ, &info);
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(sf_readf_float(f, want.data(), sf_count_t(want.size())), sf_count_t(want.size()));
  sf_close(f);
  auto in = open_source(path, 8000);
  std::vector<float> got;
  float block[1000];
  // A full read of 997 samples is 124 eights and 5 over, so the tail is exercised on block after
  // block, not just at the end of the file.
  for (size_t n; (n = in->read(block, 997)) > 0;) got.insert(got.end(), block, block + n);
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(got[i], want[i]) << "sample " << i << ", value " << values[i];
}

TEST(SampleIo, StereoFilesAreMixedDown) {
  testsupport::TempDir dir;
  SF_INFO info{};
  info.samplerate = 8000, info.channels = 2, info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* f = sf_open(dir.file("s.wav").c_str(), SFM_WRITE, &info);
  const float frames[] = {0.5f, 0.25f, -0.5f, 0.0f};
  // The count is in frames: 2 frames of 2 channels are the 4 floats above.
  sf_writef_float(f, frames, 2);
  sf_close(f);
  uint32_t rate = 0;
  // Each frame becomes the mean of its channels: (0.5 + 0.25) / 2 = 0.375 and (-0.5 + 0) / 2 =
  // -0.25.
  EXPECT_EQ(read_all(dir.file("s.wav"), rate), (std::vector<float>{0.375f, -0.25f}));
}

TEST(SampleIo, FileSampleRatesAreBoundedAsRxRateIs) {
  testsupport::TempDir dir;
  // Each limit is paired with its neighbour just outside, and the last row is the largest int.
  struct Case {
    int rate_hz;
    bool taken;
  } cases[] = {{3999, false}, {4000, true}, {192000, true}, {192001, false}, {2147483647, false}};
  for (const Case& c : cases) {
    SF_INFO info{};
    info.samplerate = 8000, info.channels = 1, info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    const std::string path = dir.file("r.wav");
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    const short frames[4] = {};
    sf_writef_short(f, frames, 4);
    sf_close(f);
    // The rate field of the header (offset 24), as a hostile file has it.
    std::string bytes = testsupport::read_file(path);
    // Lowest byte first, as WAV stores it: 4000 is 0x0FA0, written as A0 0F 00 00.
    for (int i = 0; i < 4; ++i) bytes[size_t(24 + i)] = char(uint32_t(c.rate_hz) >> (8 * i));
    testsupport::write_file(path, bytes);
    try {
      EXPECT_EQ(open_source(path, 8000)->rate_hz(), uint32_t(c.rate_hz));
      // Reached when opening did not throw, so a rate wrongly accepted fails here and one wrongly
      // refused fails in the handler.
      EXPECT_TRUE(c.taken) << c.rate_hz;
    } catch (const AudioError& e) {
      EXPECT_FALSE(c.taken) << c.rate_hz;
      EXPECT_NE(std::string(e.what()).find("sample rate " + std::to_string(c.rate_hz) + " Hz is outside 4000..192000"),
                std::string::npos)
          << e.what();
    }
  }
}

TEST(SampleIo, AnAudioFileGivenAsRawInputIsRefusedByName) {
  testsupport::TempDir dir;
  auto samples = ramp(2000);
  for (std::string name : {"a.wav", "a.flac"}) {
    SCOPED_TRACE(name);
    auto out = open_writer(dir.file(name), 8000);
    out->write(samples.data(), samples.size());
    out->close();
    // Opening stands outside the try: the refusal is expected from the first read, when the
    // leading bytes are seen.
    auto in = open_source("raw:" + dir.file(name), 8000);
    std::vector<float> got(4096);
    try {
      in->read(got.data(), got.size());
      ADD_FAILURE() << "read as raw samples";
    } catch (const AudioError& e) {
      EXPECT_NE(std::string(e.what()).find(name == "a.wav" ? "holds a WAV file" : "holds a FLAC file"),
                std::string::npos)
          << e.what();
    }
  }
  // Raw samples that start quietly are read as they are.
  auto out = open_writer("raw:" + dir.file("a.raw"), 8000);
  out->write(samples.data(), samples.size());
  out->close();
  auto in = open_source("raw:" + dir.file("a.raw"), 8000);
  std::vector<float> got(4096);
  // Asking for 4096 must return all 2000 samples in a single read.
  EXPECT_EQ(in->read(got.data(), got.size()), samples.size());
}

TEST(SampleIo, MissingInputsAndBadOutputsNameTheirPathAndWhy) {
  testsupport::TempDir dir;
  testsupport::write_file(dir.file("junk.wav"), "not a sound file");
  // Messages are matched as substrings; the raw row checks the path alone. The junk file exists,
  // so its error has to come from the content.
  const struct {
    std::string target, message;
  } rows[] = {
      {"/nonexistent/in.wav", "/nonexistent/in.wav: No such file or directory"},
      {"raw:/nonexistent/in.raw", "/nonexistent/in.raw"},
      {dir.file("junk.wav"), dir.file("junk.wav") + ": Format not recognised."},
  };
  for (const auto& row : rows) {
    try {
      open_source(row.target, 8000);
      ADD_FAILURE() << row.target;
    } catch (const AudioError& e) {
      EXPECT_NE(std::string(e.what()).find(row.message), std::string::npos) << e.what();
    }
  }
  try {
    open_writer("/nonexistent/dir/out.wav", 8000);
    ADD_FAILURE() << "the writer opened a file in a missing folder";
  } catch (const AudioError& e) {
    // Unlike the inputs above, the whole text is compared, so nothing may precede the path or
    // follow the reason.
    EXPECT_STREQ(e.what(), "/nonexistent/dir/out.wav: No such file or directory");
  }
}

}  // namespace
