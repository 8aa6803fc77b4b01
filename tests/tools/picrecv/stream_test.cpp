// picrecv writes each line as it comes: a run killed mid-picture (SIGKILL,
// an OOM kill) leaves a sound picture of the lines received so far, and
// the ending picture's final rendering replaces them in place. Also the
// input forms an operator reaches for: any common sample rate, a folder
// to make.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/wpc_picture.h"
#include "platform/audio/sample_io.h"
#include "tests/support/run.h"
#include "tools/picrecv/score.h"
#include "tools/siggen/signal_gen.h"

namespace {

using testsupport::bin;
using testsupport::run;

std::vector<std::vector<float>> as_float(const std::vector<std::vector<uint8_t>>& lines) {
  std::vector<std::vector<float>> out;
  for (const auto& l : lines) out.emplace_back(l.begin(), l.end());
  return out;
}

void write_raw(const std::string& path, const std::vector<float>& samples) {
  std::vector<int16_t> pcm(samples.size());
  for (size_t i = 0; i < samples.size(); ++i) pcm[i] = int16_t(std::clamp(samples[i], -1.0f, 1.0f) * 32767);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(pcm.data()), std::streamsize(pcm.size() * 2));
}

// The header's height, 0 while the file is missing or shorter than a header.
int header_height(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  unsigned char h[4] = {};
  if (!in.read(reinterpret_cast<char*>(h), 4)) return 0;
  return int16_t(h[2] | h[3] << 8);
}

TEST(PicrecvStream, AKilledRunKeepsASoundPictureOfTheLinesReceived) {
  testsupport::TempDir dir;
  const auto chart = siggen::test_chart(1810, 120);
  siggen::FaxParams fax;
  auto signal = siggen::fax_signal(fax, chart, 8000);
  // 80 lines of the picture come, then the writer falls silent.
  signal.resize(size_t((fax.start_s + fax.phasing_lines * 0.5 + 80 * 0.5) * 8000));
  write_raw(dir.file("sig.raw"), signal);
  auto r = run("(mkfifo f; ((cat sig.raw; sleep 30) >f 2>/dev/null &); " + bin("picrecv") +
                   " --rx raw:f -o k >log.txt 2>&1 & echo $!)",
               dir.path());
  const pid_t pid = std::stoi(r.output);
  ASSERT_GT(pid, 0) << r.output;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while (header_height(dir.file("k.WPC")) < 70 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  while (::kill(pid, 0) == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  WpcPicture got;
  std::string error;
  ASSERT_TRUE(wpc_load(dir.file("k.WPC"), got, error)) << error;
  EXPECT_GE(got.header.height, 70);
  EXPECT_LE(got.header.height, 80);
  EXPECT_EQ(std::filesystem::file_size(dir.file("k.WPC")), size_t(kWpcHeaderBytes) + size_t(got.header.height) * 905);
  const auto s = picrecv::score_picture(as_float(chart), got.grey, got.header.width);
  EXPECT_LE(s.rms_levels, 1.0);
  EXPECT_LE(std::abs(s.shift_x), 1);
  EXPECT_EQ(s.shift_y, 0);
}

// A second picture under the same -o name after the first was written
// line by line: each file is whole, the final rendering over the first.
TEST(PicrecvStream, PicturesWrittenLineByLineEndAsTheWholePicture) {
  testsupport::TempDir dir;
  const auto chart = siggen::test_chart(1810, 60);
  siggen::FaxParams fax;
  fax.ppm = 120;  // refined from the picture at its end: the lines are rendered anew
  auto one = siggen::fax_signal(fax, chart, 8000);
  auto two = one;
  one.insert(one.end(), two.begin(), two.end());
  pc::audio::write_wav(dir.file("two.wav"), one.data(), one.size(), 8000);
  auto r = run(bin("picrecv") + " two.wav -o c", dir.path());
  ASSERT_EQ(r.exit_code, 0) << r.output;
  EXPECT_NE(r.output.find("receiving into c_2.WPC"), std::string::npos) << r.output;
  for (const char* name : {"c.WPC", "c_2.WPC"}) {
    WpcPicture got;
    std::string error;
    ASSERT_TRUE(wpc_load(dir.file(name), got, error)) << error;
    EXPECT_EQ(got.header.height, 60) << name;
    EXPECT_EQ(std::filesystem::file_size(dir.file(name)), size_t(kWpcHeaderBytes) + 60 * 905) << name;
    const auto s = picrecv::score_picture(as_float(chart), got.grey, got.header.width);
    EXPECT_LE(s.rms_levels, 0.7) << name;
    EXPECT_LT(std::fabs(s.slant_px_per_1000), 1.0) << name;
  }
}

TEST(PicrecvStream, AnyCommonSampleRateAndAFolderToMake) {
  testsupport::TempDir dir;
  const auto chart = siggen::test_chart(1810, 30);
  for (uint32_t rate : {11025u, 44100u, 96000u, 192000u}) {
    SCOPED_TRACE(rate);
    const auto signal = siggen::fax_signal(siggen::FaxParams{}, chart, rate);
    pc::audio::write_wav(dir.file("r.wav"), signal.data(), signal.size(), rate);
    const std::string folder = "out" + std::to_string(rate);
    auto r = run(bin("picrecv") + " r.wav -d " + folder + " -o c", dir.path());
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_NE(r.output.find("made the folder " + folder), std::string::npos) << r.output;
    WpcPicture got;
    std::string error;
    ASSERT_TRUE(wpc_load(dir.file(folder + "/c.WPC"), got, error)) << error;
    EXPECT_LE(picrecv::score_picture(as_float(chart), got.grey, got.header.width).rms_levels, 0.8);
  }
}

}  // namespace
