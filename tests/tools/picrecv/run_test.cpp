// picrecv run as a user runs it: recordings in, WPC files out, scored
// against the pictures sent; the files then opened by picview and picdump.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/wpc_picture.h"
#include "platform/audio/sample_io.h"
#include "tests/support/run.h"
#include "tools/picrecv/score.h"
#include "tools/siggen/signal_gen.h"

namespace {

using testsupport::bin;
using testsupport::run;
using Lines = std::vector<std::vector<uint8_t>>;

// 261224_HHMM.WPC or 261225_HHMM.WPC, with an optional _N before the extension.
bool reception_name(const std::string& name) {
  auto digits = [&](size_t from, size_t count) {
    return from + count <= name.size() &&
           std::all_of(name.begin() + long(from), name.begin() + long(from + count), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (name.size() < 15 || name.compare(0, 4, "2612") != 0 || !(name.compare(4, 2, "24") == 0 || name.compare(4, 2, "25") == 0) ||
      name[6] != '_' || !digits(7, 4))
    return false;
  std::string rest = name.substr(11);
  if (rest.size() == 6 && rest[0] == '_' && rest[1] >= '0' && rest[1] <= '9') rest = rest.substr(2);
  return rest == ".WPC";
}

constexpr uint32_t kRate = 8000;

std::vector<std::vector<float>> as_float(const Lines& lines) {
  std::vector<std::vector<float>> out;
  for (const auto& l : lines) out.emplace_back(l.begin(), l.end());
  return out;
}

class PicrecvRun : public ::testing::Test {
 protected:
  std::string file(const std::string& name) const { return dir_.file(name); }
  void write_signal(const std::string& name, const std::vector<float>& samples) {
    pc::audio::write_wav(file(name), samples.data(), samples.size(), kRate);
  }
  testsupport::RunResult picrecv(const std::string& args) { return run(bin("picrecv") + " " + args, dir_.path()); }
  WpcPicture load(const std::string& name) {
    WpcPicture p;
    std::string error;
    EXPECT_TRUE(wpc_load(file(name), p, error)) << error;
    return p;
  }
  picrecv::Score score(const std::vector<std::vector<float>>& sent, const WpcPicture& got) {
    return picrecv::score_picture(sent, got.grey, got.header.width);
  }
  std::vector<std::string> pictures() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
      if (e.path().extension() == ".WPC") names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // The measured figure after `label` in picrecv's last message that has it.
  static double figure(const std::string& output, const std::string& label) {
    const size_t at = output.rfind(label + " ");
    if (at == std::string::npos) return NAN;
    const char* text = output.c_str() + at + label.size() + 1;
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    return end == text ? NAN : value;
  }
  testsupport::TempDir dir_;
};

TEST_F(PicrecvRun, PicsendLineOutputComesBackAsThePictureSent) {
  // A chart as wide as picsend's long line, sent at 120 lines per minute.
  const Lines chart = siggen::test_chart(1808, 200);
  WpcPicture sent;
  sent.header.width = 1808;
  sent.header.height = 200;
  for (const auto& l : chart) sent.grey.insert(sent.grey.end(), l.begin(), l.end());
  std::string error;
  ASSERT_TRUE(wpc_save(file("pic.WPC"), sent, error)) << error;
  ASSERT_EQ(run(bin("statcfg") + " write --serial-port 1 --serial-irq 4", dir_.path()).exit_code, 0);
  testsupport::write_file(file("k.txt"), "1.2 F1\n");
  auto r = run(bin("picsend") + " --screen headless --clock fast --max-seconds 600 --keys k.txt --tx out.wav pic 0",
               dir_.path());
  ASSERT_EQ(r.exit_code, 0) << r.output;

  r = picrecv("--rx out.wav -o got");
  ASSERT_EQ(r.exit_code, 0) << r.output;
  const WpcPicture got = load("got.WPC");
  EXPECT_EQ(got.header.width, 1810);
  EXPECT_EQ(got.header.rpm, 120);
  // The 200 lines, 8 black lines that fill picsend's last batch of 16 and
  // the filler line (phasing) it sends before its stop tone.
  EXPECT_EQ(got.header.height, 209);
  // What picsend puts on the air: the first pixel of a line lasts the
  // line-end count (2047 ticks), every other one 329 ticks; level k sounds
  // at 57600 / divisor Hz, which the receiver reads on the 1500..2300 Hz
  // scale centred on the middle of picsend's black and white (it takes
  // the difference for a carrier offset).
  const int divisors[16] = {38, 37, 35, 34, 33, 32, 31, 30, 30, 29, 28, 27, 27, 26, 25, 25};
  const double offset_hz = (57600.0 / 38 + 57600.0 / 25) / 2 - 1900;
  std::vector<std::vector<float>> on_air;
  const int line_ticks = 1807 * 329 + 2047, step = 7;
  for (const auto& l : chart) {
    std::vector<float> samples;
    for (int t = 0; t < line_ticks; t += step) {
      int px = t < 2047 ? 0 : 1 + (t - 2047) / 329;
      samples.push_back(float((57600.0 / divisors[l[size_t(px)]] - offset_hz - 1500) / 800 * 15));
    }
    on_air.push_back(samples);
  }
  const auto s = score(on_air, got);
  EXPECT_LE(s.rms_levels, 0.6);
  EXPECT_LT(std::fabs(s.slant_px_per_1000), 1.0);
  EXPECT_EQ(s.shift_y, 0);
  // picsend's line is 596 550 ticks of the 1 193 182 Hz clock: 68.7 ppm short.
  EXPECT_NEAR(figure(r.output, "line period"), -68.7, 3) << r.output;
}

TEST_F(PicrecvRun, EveryPictureOfARecordingGetsItsOwnFile) {
  siggen::FaxParams fax;
  fax.rpm = 120;
  std::vector<float> recording = siggen::tone_signal(1000, 20, kRate, 0);  // silence, noise added below
  std::vector<Lines> sent;
  for (int k = 0; k < 3; ++k) {
    sent.push_back(siggen::test_chart(1810, 60 + 20 * k));
    auto signal = siggen::fax_signal(fax, sent.back(), kRate);
    recording.insert(recording.end(), signal.begin(), signal.end());
    auto gap = siggen::tone_signal(1000, 30, kRate, 0);
    recording.insert(recording.end(), gap.begin(), gap.end());
  }
  siggen::add_noise(recording, kRate, 20, fax.amplitude);
  write_signal("three.wav", recording);
  const auto r = picrecv("--rx three.wav --time 1798147200");
  ASSERT_EQ(r.exit_code, 0) << r.output;
  // Named by the minute of reception (UTC), a suffix for a second one in the same minute.
  const auto names = pictures();
  ASSERT_EQ(names.size(), 3u) << r.output;
  for (size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(names[k]);
    EXPECT_TRUE(reception_name(names[k]));
  }
  for (size_t k = 0; k < 3; ++k) {
    const WpcPicture got = load(names[k]);
    EXPECT_EQ(got.header.height, 60 + 20 * int(k));
    EXPECT_GE(got.header.recv_time, 1798147200);
    EXPECT_LE(score(as_float(sent[k]), got).rms_levels, 1.0) << names[k];
  }
}

TEST_F(PicrecvRun, Ioc288At60RpmIsLearnedFromTheStartSignalAndThePhasing) {
  const Lines chart = siggen::test_chart(904, 40);
  siggen::FaxParams fax;
  fax.rpm = 60;
  fax.ioc = 288;
  write_signal("slow.wav", siggen::fax_signal(fax, chart, kRate));
  const auto r = picrecv("--rx slow.wav -o slow --png");
  ASSERT_EQ(r.exit_code, 0) << r.output;
  const WpcPicture got = load("slow.WPC");
  EXPECT_EQ(got.header.width, 904);
  EXPECT_EQ(got.header.rpm, 60);
  EXPECT_EQ(got.header.height, 40);
  EXPECT_LE(score(as_float(chart), got).rms_levels, 0.8);
  EXPECT_TRUE(std::filesystem::exists(file("slow.png")));
}

TEST_F(PicrecvRun, SoundCardClockErrorAndCarrierOffsetAreMeasuredAndRemoved) {
  struct Case {
    double ppm, offset_hz;
    const char* extra;
  };
  const Case cases[] = {{100, 0, ""}, {-100, 0, ""}, {0, 50, ""}, {0, -50, ""}, {60, 30, "--ppm 60"}};
  const Lines chart = siggen::test_chart(1810, 300);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ppm << " ppm, " << c.offset_hz << " Hz " << c.extra);
    siggen::FaxParams fax;
    fax.ppm = c.ppm;
    write_signal("s.wav", siggen::fax_signal(fax, chart, kRate, c.offset_hz));
    const auto r = picrecv(std::string("--rx s.wav -o s ") + c.extra);
    ASSERT_EQ(r.exit_code, 0) << r.output;
    const auto s = score(as_float(chart), load("s.WPC"));
    EXPECT_LT(std::fabs(s.slant_px_per_1000), 2.0);
    EXPECT_LE(s.rms_levels, 0.8);
    EXPECT_NEAR(figure(r.output, "line period"), c.ppm, 3) << r.output;
    EXPECT_NEAR(figure(r.output, "offset"), c.offset_hz, 5) << r.output;
  }
}

TEST_F(PicrecvRun, NoiseCostsLittleGreyAndNoLines) {
  // Noise power in 3 kHz 10 dB and 6 dB below the signal's.
  const Lines chart = siggen::test_chart(1810, 200);
  for (auto [snr_db, rms] : {std::pair{10.0, 1.2}, std::pair{6.0, 1.45}}) {
    SCOPED_TRACE(snr_db);
    siggen::FaxParams fax;
    auto signal = siggen::fax_signal(fax, chart, kRate);
    siggen::add_noise(signal, kRate, snr_db, fax.amplitude);
    write_signal("noise.wav", signal);
    const auto r = picrecv("--rx noise.wav -o noise");
    ASSERT_EQ(r.exit_code, 0) << r.output;
    const WpcPicture got = load("noise.WPC");
    EXPECT_EQ(got.header.height, 200);
    const auto s = score(as_float(chart), got);
    EXPECT_LE(s.rms_levels, rms);
    EXPECT_EQ(s.shift_y, 0);
  }
}

TEST_F(PicrecvRun, DeepSlowFadingStillGivesThePictureInItsPlace) {
  // 0.1 Hz fading, 95 % and 99 % deep: the troughs drown the middle of the
  // start signal and a few phasing lines; the picture still comes, all of
  // its lines, none shifted.
  const Lines chart = siggen::test_chart(1810, 60);
  for (double depth : {0.95, 0.99}) {
    SCOPED_TRACE(depth);
    siggen::FaxParams fax;
    fax.fade_hz = 0.1;
    fax.fade_depth = depth;
    auto signal = siggen::fax_signal(fax, chart, kRate);
    siggen::add_noise(signal, kRate, 15, fax.amplitude);
    write_signal("fade.wav", signal);
    const auto r = picrecv("--rx fade.wav -o fade");
    ASSERT_EQ(r.exit_code, 0) << r.output;
    const WpcPicture got = load("fade.WPC");
    EXPECT_EQ(got.header.height, 60) << r.output;
    EXPECT_EQ(score(as_float(chart), got).shift_y, 0) << r.output;
  }
}

TEST_F(PicrecvRun, NowReceivesAPictureAlreadyUnderWayAndFindsItsLineStart) {
  const Lines chart = siggen::test_chart(1810, 300);
  siggen::FaxParams fax;
  fax.ppm = 80;
  auto signal = siggen::fax_signal(fax, chart, kRate);
  // Tune in 20.3 lines into the picture; the stop signal still ends it.
  const size_t picture_start = size_t((fax.start_s + fax.phasing_lines * 0.5) * (1 + 80e-6) * kRate);
  signal.erase(signal.begin(), signal.begin() + long(picture_start + size_t(20.3 * 0.5 * kRate)));
  write_signal("mid.wav", signal);
  auto r = picrecv("--rx mid.wav");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.output.find("no start signal in mid.wav"), std::string::npos) << r.output;
  r = picrecv("--rx mid.wav --now --rpm 120 --ioc 576 -o mid");
  ASSERT_EQ(r.exit_code, 0) << r.output;
  const WpcPicture got = load("mid.WPC");
  // The first whole line is row 21 of the chart.
  const auto s = score(as_float(Lines(chart.begin() + 21, chart.end())), got);
  EXPECT_LE(s.rms_levels, 0.9);
  EXPECT_LT(std::fabs(s.slant_px_per_1000), 2.0);
  EXPECT_LE(std::abs(s.shift_x), 4) << "line start from the margins";
  EXPECT_EQ(s.shift_y, 0);
  EXPECT_NEAR(got.header.height, 279, 1);
}

TEST_F(PicrecvRun, PictureCutOffByTheEndOfInputOrCtrlCKeepsTheLinesReceived) {
  const Lines chart = siggen::test_chart(1810, 200);
  siggen::FaxParams fax;
  auto signal = siggen::fax_signal(fax, chart, kRate);
  // Input ends 100.5 lines into the picture: raw samples through a pipe.
  signal.resize(size_t((fax.start_s + fax.phasing_lines * 0.5 + 100.5 * 0.5) * kRate));
  pc::audio::write_wav(file("cut.wav"), signal.data(), signal.size(), kRate);
  auto r = run("(tail -c +45 cut.wav | " + bin("picrecv") + " --rx - --rx-rate 8000 -o cut)", dir_.path());
  ASSERT_EQ(r.exit_code, 0) << r.output;
  EXPECT_NE(r.output.find("cut off"), std::string::npos) << r.output;
  WpcPicture got = load("cut.WPC");
  EXPECT_EQ(got.header.height, 100);
  EXPECT_LE(score(as_float(chart), got).rms_levels, 0.8);
  // Ctrl-C while the input stays silent, on standard input and on a FIFO
  // named with raw:PATH: the lines so far are written. (The silent writer
  // stays behind, holding only its FIFO, so that nothing waits for it.)
  for (const char* rx : {"-", "raw:f"}) {
    SCOPED_TRACE(rx);
    const std::string in = std::string(rx) == "-" ? " <f" : "";
    const auto began = std::chrono::steady_clock::now();
    r = run(std::string("(rm -f f; mkfifo f; ((tail -c +45 cut.wav; sleep 60) >f 2>/dev/null &); ") + bin("picrecv") +
                " --rx " + rx + " --rx-rate 8000 -o int" + in + " & sleep 2; kill -INT $!; wait $!)",
            dir_.path());
    EXPECT_EQ(r.exit_code, 0) << r.output;
    // Ended by Ctrl-C, not by the writer going away a minute later.
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(40));
    EXPECT_NE(r.output.find("interrupted"), std::string::npos) << r.output;
    EXPECT_EQ(load("int.WPC").header.height, 100);
    std::filesystem::remove(file("int.WPC"));
  }
  // A FIFO that never gets a writer: Ctrl-C ends the wait at once.
  r = run("(mkfifo lonely; " + bin("picrecv") + " --rx raw:lonely -o none & sleep 1; kill -INT $!; wait $!)",
          dir_.path());
  EXPECT_EQ(r.exit_code, 1) << r.output;
  EXPECT_NE(r.output.find("interrupted"), std::string::npos) << r.output;
}

TEST_F(PicrecvRun, BadInputAndOutputGiveAClearErrorAndExitCode1) {
  auto noise = siggen::tone_signal(1000, 30, kRate, 0);
  siggen::add_noise(noise, kRate, 0, 0.5);
  write_signal("noise.wav", noise);
  write_signal("short.wav", siggen::fax_signal(siggen::FaxParams{}, siggen::test_chart(1810, 10), kRate));
  std::filesystem::create_directory(file("ro"));
  std::filesystem::permissions(file("ro"), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  std::filesystem::create_symlink("/dev/full", file("full.WPC"));
  struct Case {
    std::string args, message;
  };
  const Case cases[] = {
      {"--rx noise.wav", "no start signal in noise.wav"},
      {"--rx missing.wav", "missing.wav"},
      {"--rx short.wav -d nowhere/deeper", "nowhere/deeper: No such file or directory"},
      {"--rx noise.wav -o nowhere/chart", "nowhere: No such file or directory"},
      {"--rx short.wav -o full", "full.WPC: No space left on device; 0 of 10 lines written"},
      {"--rx short.wav --rpm 100.5", "--rpm"},
      {"--rx short.wav --rx-rate 400000", "--rx-rate"},
      {"--rx alsa:nosuchdevice", "alsa:nosuchdevice: cannot open the ALSA capture device \"nosuchdevice\": "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const auto r = picrecv(c.args);
    EXPECT_NE(r.exit_code, 0) << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
  }
  // The names of the pictures written are lost with standard output.
  auto r = run("(" + bin("picrecv") + " --rx short.wav -o out >/dev/full)", dir_.path());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.output.find("picrecv: standard output: No space left on device"), std::string::npos) << r.output;
  if (::geteuid() != 0) {  // root writes anywhere
    const auto r = picrecv("--rx short.wav -d ro");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.output.find("ro: Permission denied"), std::string::npos) << r.output;
  }
}

// A disk that fills mid-picture (here a 16 KiB file-size limit): the file
// keeps the whole lines written, and its header says how many.
TEST_F(PicrecvRun, AWriteThatFailsLeavesAPictureOfTheLinesKept) {
  write_signal("chart.wav", siggen::fax_signal(siggen::FaxParams{}, siggen::test_chart(1810, 60), kRate));
  const auto r = run("sh -c 'trap \"\" XFSZ; ulimit -f 32; exec " + bin("picrecv") + " --rx chart.wav -o cut -q'",
                     dir_.path());
  EXPECT_EQ(r.exit_code, 1) << r.output;
  EXPECT_NE(r.output.find("lines written, the file keeps them"), std::string::npos) << r.output;
  WpcPicture p = load("cut.WPC");
  EXPECT_GT(p.header.height, 0);
  EXPECT_LT(p.header.height, 60);
  EXPECT_EQ(std::filesystem::file_size(file("cut.WPC")), size_t(kWpcHeaderBytes) + size_t(p.header.height) * 905);
}

TEST_F(PicrecvRun, ReceivedPictureIsShownByPicviewAndPrintedByPicdump) {
  siggen::FaxParams fax;
  write_signal("chart.wav", siggen::fax_signal(fax, siggen::test_chart(1810, 120), kRate));
  ASSERT_EQ(picrecv("--rx chart.wav -o CHART --time 1798147200 -q").exit_code, 0);
  ASSERT_EQ(run(bin("statcfg") + " write", dir_.path()).exit_code, 0);
  testsupport::write_file(file("keys"), "1 S-F10\n");
  auto r = run("TZ=UTC " + bin("picview") + " --screen headless --keys keys CHART", dir_.path());
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_NE(r.output.find("1810 x  120   120 rpm  Donnerstag, 24.12.2026  21:20:15"), std::string::npos) << r.output;
  std::filesystem::copy_file(testsupport::source_dir() + "/printers/" + "9pin-120dpi.ctl", file("PRINTER.CTL"));
  r = run(bin("picdump") + " --screen headless --clock fast --printer file:out.prn CHART", dir_.path());
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_GT(std::filesystem::file_size(file("out.prn")), 1000u);
}

}  // namespace
