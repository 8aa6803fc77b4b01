// A picture's signal waits for its final rendering in 16 bits, all but
// the last seconds in an unnamed temporary file: what comes back is what
// went in, whichever chunk it sits in; the file leaves no name behind; and
// a file that cannot be made or written (a full disk) keeps the rest in
// memory, with a message, so that the picture comes out the same.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/run.h"
#include "tools/picrecv/fm_demod.h"
#include "tools/picrecv/receiver.h"
#include "tools/picrecv/video_store.h"
#include "tools/siggen/signal_gen.h"

namespace {

constexpr double kCentre = 1900;
constexpr int64_t kFirst = 12345;
constexpr size_t kSamples = 9 * picrecv::VideoStore::kChunk + 1000;

float narrow_at(int64_t n) { return float(kCentre + 900 * std::sin(double(n) * 0.001)); }
float wide_at(int64_t n) { return float(kCentre - 700 * std::cos(double(n) * 0.0007)); }

void fill(picrecv::VideoStore& store) {
  store.reset(kFirst, kCentre);
  for (size_t i = 0; i < kSamples; ++i) store.push(narrow_at(kFirst + int64_t(i)), wide_at(kFirst + int64_t(i)));
}

// Every sample comes back within half a step, read in order as the final
// rendering reads it and then backwards across the chunks.
void expect_all_back(picrecv::VideoStore& store) {
  const float tolerance = picrecv::VideoStore::kStep / 2 + 1e-3f;
  int wrong = 0;
  for (int64_t n = kFirst; n < kFirst + int64_t(kSamples); ++n)
    wrong += std::fabs(store.narrow(n) - narrow_at(n)) > tolerance || std::fabs(store.wide(n) - wide_at(n)) > tolerance;
  for (int64_t n = kFirst + int64_t(kSamples) - 1; n >= kFirst; n -= 997)
    wrong += std::fabs(store.narrow(n) - narrow_at(n)) > tolerance || std::fabs(store.wide(n) - wide_at(n)) > tolerance;
  EXPECT_EQ(wrong, 0);
  // Outside the samples stored: the nearest one.
  EXPECT_NEAR(store.narrow(0), narrow_at(kFirst), tolerance);
  EXPECT_NEAR(store.wide(kFirst + int64_t(kSamples) + 50), wide_at(kFirst + int64_t(kSamples) - 1), tolerance);
}

TEST(VideoStore, ALongSignalComesBackFromTheFileAndLeavesNoNameBehind) {
  testsupport::TempDir dir;
  picrecv::VideoStore store(dir.path().string());
  fill(store);
  EXPECT_LE(store.resident_bytes(), 4 * picrecv::VideoStore::kChunk * 4) << "the rest is in the file";
  expect_all_back(store);
  EXPECT_EQ(store.take_problem(), "");
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  // A second picture over the first.
  fill(store);
  expect_all_back(store);
}

TEST(VideoStore, AFileThatCannotBeMadeOrWrittenKeepsTheSignalInMemory) {
  testsupport::TempDir dir;
  {
    picrecv::VideoStore store(dir.file("missing"));
    fill(store);
    expect_all_back(store);
    const std::string problem = store.take_problem();
    EXPECT_NE(problem.find(dir.file("missing") + ": No such file or directory"), std::string::npos) << problem;
    EXPECT_NE(problem.find("stays in memory"), std::string::npos) << problem;
  }
  // A disk that fills after three chunks (here a file-size limit).
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  small.rlim_cur = 3 * picrecv::VideoStore::kChunk * 4 + 100;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  picrecv::VideoStore store(dir.path().string());
  fill(store);
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, old_handler);
  expect_all_back(store);
  const std::string problem = store.take_problem();
  EXPECT_NE(problem.find("File too large"), std::string::npos) << problem;
  EXPECT_EQ(store.take_problem(), "") << "said once";
}

// The receiver as picrecv runs it, on a 200-line chart (100 s of signal,
// 25 chunks): the same picture held in memory, spilled, or spilled to a
// folder that is not there.
std::vector<uint8_t> receive(const std::vector<float>& signal, const std::string& spill_dir, std::string& notes) {
  picrecv::FmDemod narrow(8000, kCentre, 600), wide(8000, kCentre, 1250);
  picrecv::ReceiverSettings settings;
  settings.spill_dir = spill_dir;
  picrecv::Receiver receiver(settings, narrow.work_rate_hz());
  std::vector<uint8_t> grey;
  receiver.on_picture = [&](picrecv::ReceivedPicture&& p) { grey = std::move(p.grey); };
  receiver.on_note = [&](const std::string& text) { notes += text + "\n"; };
  std::vector<float> hz, wide_hz;
  for (size_t at = 0; at < signal.size(); at += 2048) {
    const size_t n = std::min<size_t>(2048, signal.size() - at);
    hz.clear(), wide_hz.clear();
    narrow.process(signal.data() + at, n, hz);
    wide.process(signal.data() + at, n, wide_hz);
    receiver.feed(hz.data(), wide_hz.data(), hz.size());
  }
  receiver.finish();
  return grey;
}

TEST(VideoStore, ThePictureIsTheSameWhereverItsSignalWaited) {
  testsupport::TempDir dir;
  const auto signal = siggen::fax_signal(siggen::FaxParams{}, siggen::test_chart(1810, 200), 8000);
  std::string in_memory_notes, spilled_notes, missing_notes;
  const auto in_memory = receive(signal, "", in_memory_notes);
  ASSERT_EQ(in_memory.size(), size_t(200) * 1810) << in_memory_notes;
  EXPECT_EQ(receive(signal, dir.path().string(), spilled_notes), in_memory);
  EXPECT_EQ(spilled_notes, in_memory_notes);
  EXPECT_EQ(receive(signal, dir.file("missing"), missing_notes), in_memory);
  EXPECT_NE(missing_notes.find("stays in memory"), std::string::npos) << missing_notes;
}

}  // namespace
