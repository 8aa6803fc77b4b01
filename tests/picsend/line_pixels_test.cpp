// The line output pixel by pixel: a picture of scattered grey levels sent by
// picsend (headless, fast clock) into a 192 kHz WAV, read back as the times
// of its zero crossings. The line renderer puts every TxD edge on a zero
// crossing, so the gap between two crossings is one UART bit of the pixel
// under way: 16 x divisor clocks of 1.8432 MHz.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/run.h"

namespace {

using testsupport::bin;
using testsupport::read_file;
using testsupport::run;
using testsupport::write_file;

constexpr double kUartClockHz = 1843200, kPitHz = 1193182;
constexpr int kAudioRate = 192000;
constexpr int kLinePixels = 1104;
// picsend's tone table: the UART divisor of each grey level; the tone is
// 57 600 / divisor Hz.
constexpr int kDivisor[16] = {38, 37, 35, 34, 33, 32, 31, 30, 30, 29, 28, 27, 27, 26, 25, 25};
constexpr int kBlack = 38, kWhite = 25;
constexpr double kKeyF1S = 1.2;
constexpr int kStartToneLines = 19, kPhasingLines = 31, kRows = 2;

double bit_s(double divisor) { return 16 * divisor / kUartClockHz; }

// Zero crossings of a 16-bit mono WAV, placed between the two samples by
// linear interpolation.
std::vector<double> zero_crossings(const std::string& path) {
  const std::string b = read_file(path);
  std::vector<double> t;
  const size_t fmt = b.find("fmt "), data = b.find("data");
  if (fmt == std::string::npos || data == std::string::npos || data + 8 > b.size()) return t;
  uint16_t channels, bits;
  uint32_t rate, bytes;
  std::memcpy(&channels, &b[fmt + 10], 2);
  std::memcpy(&rate, &b[fmt + 12], 4);
  std::memcpy(&bits, &b[fmt + 22], 2);
  std::memcpy(&bytes, &b[data + 4], 4);
  EXPECT_EQ(channels, 1);
  EXPECT_EQ(bits, 16);
  EXPECT_EQ(rate, uint32_t(kAudioRate));
  const size_t n = std::min<size_t>(bytes, b.size() - data - 8) / 2;
  std::vector<int16_t> x(n);
  std::memcpy(x.data(), &b[data + 8], 2 * n);
  for (size_t i = 0; i + 1 < n; ++i)
    if ((x[i] < 0) != (x[i + 1] < 0)) t.push_back((double(i) + double(x[i]) / double(x[i] - x[i + 1])) / kAudioRate);
  return t;
}

bool near_bit(double gap_s, int divisor, double tolerance) {
  return std::fabs(gap_s - bit_s(divisor)) <= tolerance * bit_s(divisor);
}

struct Speed {
  int rpm;
  int pixel_ticks, first_pixel_ticks;  // the first pixel of a line takes the line-end count
  double min_checked;                  // share of the picture's pixels with a whole bit inside
};

void PrintTo(const Speed& s, std::ostream* os) { *os << s.rpm << " lines per minute"; }

class LinePixels : public ::testing::TestWithParam<Speed> {
 protected:
  testsupport::TempDir dir_;
};

// The start of the lines, from the phasing lines: each opens with white
// after a black line end. At the divisor write the generator period under
// way (of 38 clocks) ends at the old rate, the rest of the bit at the new:
// a bit of 38 m + 25 (16 - m) clocks, reload at 38 m clocks into it, at
// most 38 clocks after the write. Returns the line-grid origin, or a
// negative value when no grid is found.
double line_origin(const std::vector<double>& t, double line_s, double* spread_s) {
  std::vector<double> reloads;
  for (size_t i = 2; i + 1 < t.size(); ++i) {
    const double mixed = (t[i] - t[i - 1]) * kUartClockHz;
    const double m = (mixed - 16.0 * kWhite) / (kBlack - kWhite);
    if (near_bit(t[i - 1] - t[i - 2], kBlack, 0.01) && near_bit(t[i + 1] - t[i], kWhite, 0.01) && m > 0.5 && m < 15.5)
      reloads.push_back(t[i - 1] + m * kBlack / kUartClockHz);
  }
  // The phasing lines form the largest set on one grid of the line length.
  std::vector<double> best;
  for (double r : reloads) {
    std::vector<double> on_grid;
    for (double q : reloads) {
      const double k = std::round((q - r) / line_s);
      if (std::fabs(q - r - k * line_s) < 40e-6) on_grid.push_back(q - k * line_s);
    }
    if (on_grid.size() > best.size()) best = on_grid;
  }
  if (best.size() < 20) return -1;
  const double hi = *std::min_element(best.begin(), best.end());
  const double lo = *std::max_element(best.begin(), best.end()) - kBlack / kUartClockHz;
  *spread_s = hi - lo;
  const double origin = (lo + hi) / 2;
  return origin - std::floor(origin / line_s) * line_s;
}

// Every gap between two zero crossings inside a pixel (after the generator
// period that takes the new divisor, with room for the origin's error) is a
// bit at that pixel's divisor within 1 %: the crossings sit within 0.1 of a
// sample (0.5 us) of the edges, under 0.5 % of the shortest bit (217 us),
// and neighbouring divisors differ by at least 2.6 %.
TEST_P(LinePixels, EachPixelSendsItsGreyToneFromItsOwnStartToItsEnd) {
  const Speed sp = GetParam();
  ASSERT_EQ(run(bin("statcfg") + " write --serial-port 1 --serial-irq 4", dir_.path()).exit_code, 0);
  std::vector<uint8_t> level(size_t(kRows) * kLinePixels);
  uint32_t seed = 12345;
  for (uint8_t& v : level) {
    seed = seed * 1103515245u + 12345u;
    v = uint8_t((seed >> 16) & 15);
  }
  std::string wpc(36, '\0');
  wpc[0] = char(kLinePixels & 0xFF), wpc[1] = char(kLinePixels >> 8), wpc[2] = char(kRows);
  for (size_t i = 0; i < level.size(); i += 2) wpc += char(level[i] | (level[i + 1] << 4));  // low nibble first
  write_file(dir_.file("pic.WPC"), wpc);
  write_file(dir_.file("S.PAR"), "UPM " + std::to_string(sp.rpm) + "\r\n");
  write_file(dir_.file("k.txt"), "1.2 F1\n");
  const auto r = run(bin("picsend") + " --screen headless --clock fast --max-seconds 600 --keys k.txt --tx out.wav" +
                         " --audio-rate " + std::to_string(kAudioRate) + " pic S",
                     dir_.path());
  ASSERT_EQ(r.exit_code, 0) << r.output;

  const std::vector<double> t = zero_crossings(dir_.file("out.wav"));
  const double line_s = (double(kLinePixels - 1) * sp.pixel_ticks + sp.first_pixel_ticks) / kPitHz;
  double spread_s = 0;
  const double origin = line_origin(t, line_s, &spread_s);
  ASSERT_GE(origin, 0) << "no line starts: the white of the phasing lines does not begin within a bit of the lines"
                           " (" << line_s << " s)";
  EXPECT_GT(spread_s, -2e-6) << "line starts disagree with one generator period";

  // The start tone begins with the first line after F1 (keys at 1.2 s), the
  // picture 50 lines later.
  const long first_row = long(std::ceil((kKeyF1S - origin) / line_s)) + kStartToneLines + kPhasingLines;
  const double start_margin = kBlack / kUartClockHz + 20e-6, end_margin = 20e-6;
  size_t checked = 0, wrong = 0;
  for (int row = 0; row < kRows; ++row) {
    const double line_start = origin + double(first_row + row) * line_s;
    for (int i = 0; i < kLinePixels; ++i) {
      const double begin = line_start + (i == 0 ? 0 : sp.first_pixel_ticks + (i - 1.0) * sp.pixel_ticks) / kPitHz;
      const double end = begin + (i == 0 ? sp.first_pixel_ticks : sp.pixel_ticks) / kPitHz;
      auto c = std::lower_bound(t.begin(), t.end(), begin + start_margin);
      const int d = kDivisor[level[size_t(row) * kLinePixels + size_t(i)]];
      bool whole_bit = false, right = true;
      for (; c + 1 != t.end() && *(c + 1) <= end - end_margin; ++c) {
        whole_bit = true;
        if (!near_bit(*(c + 1) - *c, d, 0.01)) {
          right = false;
          if (++wrong <= 10)
            ADD_FAILURE() << "row " << row << " pixel " << i << " at " << *c << " s: "
                          << 57600.0 / ((*(c + 1) - *c) * kUartClockHz / 16) << " Hz, level tone " << 57600.0 / d
                          << " Hz";
        }
      }
      if (whole_bit && right) ++checked;
    }
  }
  EXPECT_EQ(wrong, 0u);
  EXPECT_GE(double(checked), sp.min_checked * kRows * kLinePixels);
}

// At 60 lines per minute a pixel (905 us) holds two bits even at the
// lowest tone (330 us); at 120 (452 us) only some pixels hold a whole one.
INSTANTIATE_TEST_SUITE_P(Speeds, LinePixels,
                         ::testing::Values(Speed{60, 1080, 2000, 1.0}, Speed{120, 539, 2036, 0.3}),
                         [](const auto& info) { return std::to_string(info.param.rpm) + "rpm"; });

}  // namespace
