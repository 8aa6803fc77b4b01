// picrecv: receives weather-fax pictures from audio and writes them as WPC
// files for the viewer, the printer program and the sender.
#include <CLI/CLI.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <string>
#include <vector>

#include "platform/audio/sample_io.h"
#include "tools/picrecv/fm_demod.h"
#include "tools/picrecv/picture_out.h"
#include "tools/picrecv/receiver.h"
#include "tools/tool_cli/tool_cli.h"

namespace {

// The discriminator decimates to 8 to 16 kHz whatever comes in.
constexpr uint32_t kLowestRateHz = 8000, kHighestRateHz = 192000;

volatile std::sig_atomic_t g_stop = 0;
int g_null_fd = -1;
// A read of standard input (a pipe, or a raw:PATH FIFO opened onto it) may
// be waiting on a writer that stays silent: put /dev/null in its place so
// that the read ends and the picture is written.
void on_signal(int) {
  g_stop = 1;
  if (g_null_fd >= 0) dup2(g_null_fd, STDIN_FILENO);
}

const char* state_text(picrecv::RxState s) {
  switch (s) {
    case picrecv::RxState::waiting: return "waiting for start";
    case picrecv::RxState::start: return "start signal";
    case picrecv::RxState::phasing: return "phasing";
    case picrecv::RxState::picture: return "line";
  }
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "picrecv: receives weather-fax pictures (HF fax, and what picsend sends) from audio and writes\n"
      "each as a WPC file for picview, picdump and picsend.\n"
      "\n"
      "By default it waits for a start signal (a black/white alternation at 300 Hz for IOC 576 or\n"
      "675 Hz for IOC 288), finds the line start, drum speed, true line period and carrier offset\n"
      "from the phasing lines, receives lines until the stop signal (450 Hz) and waits for the next\n"
      "picture; a recording gives one file per picture. --now starts at once, for a signal caught\n"
      "mid-picture. Files are named by the time of reception in UTC, YYMMDD_HHMM (.WPC added).\n"
      "Until its final rendering a picture's signal waits in an unnamed temporary file in the output\n"
      "folder (about 160 MB an hour of picture at 11025 Hz), so that memory stays small.\n"
      "\n"
      "Examples:\n"
      "  arecord -q -t raw -f S16_LE -c 1 -r 11025 | picrecv --rx - --rx-rate 11025\n"
      "  picrecv chart.wav --png\n"
      "  picrecv --rx alsa:default --rx-rate 48000 -d charts\n"
      "  picrecv --rx midway.wav --now --rpm 120 --ioc 576 -o chart\n"
      "\n"
      "Exit code 0 when at least one picture was written; 1 when none was found, or on an error;\n"
      "2 for a usage error."};
  app.set_version_flag("--version", std::string("picrecv ") + RS_VERSION, "Print the version and exit");
  std::string rx, out_name, dir = ".", rpm_text = "auto", time_text;
  uint32_t rx_rate_hz = 8000;
  picrecv::ReceiverSettings settings;
  bool png = false, quiet = false;
  app.add_option("--rx,input", rx,
                 "audio input: FILE (WAV, FLAC, ...), - (raw s16 on standard input), raw:PATH, alsa:DEV; "
                 "--rx may be left out");
  app.add_option("--rx-rate", rx_rate_hz, "sample rate of raw and live input, Hz")
      ->check(CLI::Range(kLowestRateHz, kHighestRateHz))->capture_default_str();
  app.add_option("--black-hz", settings.black_hz, "tone of black")->check(CLI::Range(300.0, 3500.0))->capture_default_str();
  app.add_option("--white-hz", settings.white_hz, "tone of white")->check(CLI::Range(300.0, 3500.0))->capture_default_str();
  app.add_option("--rpm", rpm_text, "drum speed, lines per minute: 60, 90, 100, 120, 240, or auto (from the phasing)")
      ->check(CLI::IsMember({"auto", "60", "90", "100", "120", "240"}))->capture_default_str();
  app.add_option("--ioc", settings.ioc, "index of cooperation for --now (otherwise from the start signal)")
      ->check(CLI::IsMember({576, 288}))->capture_default_str();
  app.add_flag("--now", settings.now, "start receiving at once (auto speed means 120 rpm then)");
  app.add_option("--ppm", settings.ppm, "known line-period correction in ppm (positive: lines last longer); "
                                        "refined from the phasing and the picture, the result is printed")
      ->check(CLI::Range(-2000.0, 2000.0))->capture_default_str();
  app.add_option("-o,--output", out_name, "name of the picture (NAME.WPC; NAME_2.WPC for a second one)");
  app.add_option("-d,--dir", dir, "folder for the pictures (made if missing)")->capture_default_str();
  app.add_flag("--png", png, "also write each picture as NAME.png");
  app.add_option("--time", time_text,
                 "time of the input's first sample: YYYY-MM-DDTHH:MM[:SS] in UTC (or with a zone such as +01:00), "
                 "or seconds since 1970 (default: now)");
  app.add_flag("-q,--quiet", quiet, "no status line and no messages, only errors");
  double bandwidth_hz = 0;
  app.add_option("--bandwidth-hz", bandwidth_hz, "pre-detection bandwidth each side of the centre (default: the deviation + 200 Hz in noise, + 850 Hz on a clean signal)")
      ->check(CLI::Range(200.0, 4000.0));
  if (auto code = tools::parse(app, "picrecv", argc, argv)) return *code;
  if (rx.empty()) {
    std::fprintf(stderr, "picrecv: no input: give it as --rx FILE (or FILE alone), - or alsa:DEV\n"
                         "picrecv --help lists the options\n");
    return tools::kUsageError;
  }

  if (settings.white_hz - settings.black_hz < 100 && settings.black_hz - settings.white_hz < 100) {
    std::fprintf(stderr, "picrecv: --black-hz and --white-hz must be at least 100 Hz apart\n");
    return tools::kUsageError;
  }
  if (rpm_text != "auto") settings.rpm = std::stod(rpm_text);
  int64_t time_base = std::time(nullptr);
  if (!time_text.empty()) {
    const auto t = tools::parse_time_utc(time_text);
    // The WPC header keeps the time in 32 bits.
    if (!t || *t < 0 || *t > INT32_MAX) {
      std::fprintf(stderr,
                   "picrecv: --time: '%s' is not a time from 1970 to 2038 (YYYY-MM-DDTHH:MM:SS in UTC, or seconds "
                   "since 1970)\n",
                   time_text.c_str());
      return tools::kUsageError;
    }
    time_base = *t;
  }
  std::string problem;
  // The folder of `-o DIR/NAME` too, so that a live run does not find it
  // missing only when its first picture ends.
  std::string out_dir = out_name.find('/') == std::string::npos ? dir : out_name.substr(0, out_name.rfind('/') + 1);
  if (out_dir.size() > 1 && out_dir.back() == '/') out_dir.pop_back();
  if (!out_name.empty() && out_name[0] != '/' && out_dir != dir && dir != ".") out_dir = dir + "/" + out_dir;
  // The one folder named with -d is made when it is missing (not its
  // parents: a mistyped path is better refused).
  if (dir != "." && ::mkdir(dir.c_str(), 0777) == 0 && !quiet) std::fprintf(stderr, "made the folder %s\n", dir.c_str());
  if (!picrecv::check_folder(dir, problem) || !picrecv::check_folder(out_dir, problem)) {
    std::fprintf(stderr, "picrecv: %s\n", problem.c_str());
    return 1;
  }

  struct sigaction sa {};
  sa.sa_handler = on_signal;  // no SA_RESTART: a waiting open or read returns
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);

  // Raw input is read through standard input, so that Ctrl-C can put
  // /dev/null in its place. Opening a FIFO waits for its writer: Ctrl-C
  // ends that wait too.
  std::string source_name = rx;
  if (rx.rfind("raw:", 0) == 0) {
    const std::string path = rx.substr(4);
    int fd;
    while ((fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC)) < 0 && errno == EINTR && !g_stop) {
    }
    if (fd < 0 && g_stop) {
      if (!quiet) std::fprintf(stderr, "interrupted before %s had a writer\n", path.c_str());
      return 1;
    }
    if (fd < 0) {
      std::fprintf(stderr, "picrecv: %s: %s\n", path.c_str(), std::strerror(errno));
      return 1;
    }
    if (fd != STDIN_FILENO) {
      ::dup2(fd, STDIN_FILENO);
      ::close(fd);
    }
    source_name = "-";
  }
  if (source_name == "-") g_null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);

  std::unique_ptr<pc::audio::SampleSource> source;
  try {
    source = pc::audio::open_source(source_name, rx_rate_hz);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "picrecv: %s\n", e.what());
    return 1;
  }
  const uint32_t rate_hz = source->rate_hz();
  if (rate_hz < kLowestRateHz || rate_hz > kHighestRateHz) {
    std::fprintf(stderr, "picrecv: %s: sample rate %u Hz; picrecv works at %u to %u Hz\n", rx.c_str(), rate_hz,
                 kLowestRateHz, kHighestRateHz);
    return 1;
  }


  // Pre-detection bandwidth: the deviation, a carrier offset of 50 Hz and
  // half the fastest pixel rate the modes need, up to what HF fax carries.
  const double centre_hz = (settings.black_hz + settings.white_hz) / 2;
  const double deviation_hz = std::abs(settings.white_hz - settings.black_hz) / 2;
  // Two filters: narrow for the control signals and for pictures in noise,
  // wide for the finest detail of a clean signal (the receiver picks).
  picrecv::FmDemod demod(rate_hz, centre_hz, bandwidth_hz > 0 ? bandwidth_hz : deviation_hz + 50 + 150);
  picrecv::FmDemod wide_demod(rate_hz, centre_hz, bandwidth_hz > 0 ? bandwidth_hz : deviation_hz + 50 + 800);
  // A long picture's signal waits for its final rendering on the disk the
  // picture goes to.
  settings.spill_dir = out_dir;
  picrecv::Receiver receiver(settings, demod.work_rate_hz());
  const bool status_line = !quiet && isatty(STDERR_FILENO);
  double input_s = 0;
  bool write_failed = false, stdout_lost = false;
  picrecv::PictureWriter writer(dir, out_name, png);
  auto stamp = [&] {
    int s = int(input_s);
    char buf[32];
    std::snprintf(buf, sizeof buf, "[%02d:%02d:%02d] ", s / 3600, s / 60 % 60, s % 60);
    return std::string(buf);
  };
  auto clear_status = [&] {
    if (status_line) std::fprintf(stderr, "\r%-79s\r", "");
  };
  receiver.on_note = [&](const std::string& text) {
    if (quiet) return;
    clear_status();
    std::fprintf(stderr, "%s%s\n", stamp().c_str(), text.c_str());
  };
  receiver.on_line = [&](const picrecv::ReceivedPicture& head, const uint8_t* line) {
    std::string message;
    const bool first = head.lines == 1;
    if (!writer.line(head, line, int32_t(time_base + int64_t(head.start_s)), message)) {
      write_failed = true;
      clear_status();
      std::fprintf(stderr, "picrecv: %s\n", message.c_str());
    } else if (first && !quiet && !writer.receiving().empty()) {
      clear_status();
      std::fprintf(stderr, "%sreceiving into %s\n", stamp().c_str(), writer.receiving().c_str());
    }
  };
  receiver.on_picture = [&](picrecv::ReceivedPicture&& p) {
    std::string message;
    const int32_t recv_time = int32_t(time_base + int64_t(p.start_s));
    std::string written = writer.write(p, recv_time, message);
    clear_status();
    if (written.empty()) {
      write_failed = true;
      std::fprintf(stderr, "picrecv: %s\n", message.c_str());
      return;
    }
    if (!quiet) {
      std::fprintf(stderr, "%s%s: %d x %d, %.0f rpm, IOC %d, line period %+.1f ppm (--ppm %.1f), offset %+.1f Hz%s\n",
                   stamp().c_str(), written.c_str(), p.width, p.lines, p.rpm, p.ioc, p.ppm, p.ppm, p.offset_hz,
                   p.stopped ? "" : ", cut off");
      // The name at once, for a script that takes each picture as it comes.
      std::printf("%s\n", written.c_str());
      if (std::fflush(stdout) != 0 && !stdout_lost) {
        stdout_lost = true;
        std::fprintf(stderr, "picrecv: standard output: %s\n", std::strerror(errno));
      }
    }
  };

  std::vector<float> samples(2048), hz, wide_hz;
  auto last_status = std::chrono::steady_clock::now();
  bool interrupted = false;
  try {
    for (;;) {
      if (g_stop) {
        interrupted = true;
        break;
      }
      size_t n = source->read(samples.data(), samples.size());
      if (n == 0) break;
      input_s += double(n) / rate_hz;
      hz.clear();
      wide_hz.clear();
      demod.process(samples.data(), n, hz);
      wide_demod.process(samples.data(), n, wide_hz);
      receiver.feed(hz.data(), wide_hz.data(), hz.size());
      if (!status_line) continue;
      auto now = std::chrono::steady_clock::now();
      if (now - last_status < std::chrono::milliseconds(250)) continue;
      last_status = now;
      const auto s = receiver.status();
      char text[128];
      if (s.state == picrecv::RxState::picture)
        std::snprintf(text, sizeof text, "line %d at %.0f rpm, IOC %d", s.line, s.rpm, s.ioc);
      else
        std::snprintf(text, sizeof text, "%s", state_text(s.state));
      std::fprintf(stderr, "\r%s%-32s level %6.1f dBFS  offset %+5.1f Hz  %+7.1f ppm ", stamp().c_str(), text,
                   demod.take_level_db(), s.offset_hz, s.ppm);
    }
  } catch (const std::exception& e) {
    clear_status();
    // (a raw:PATH input is read as standard input: name it by its path)
    std::string why = e.what();
    if (source_name != rx && why.rfind("standard input: ", 0) == 0) why.erase(0, 16);
    std::fprintf(stderr, "picrecv: %s: %s\n", rx.c_str(), why.c_str());
    receiver.finish();
    return 1;
  }
  if (g_stop) interrupted = true;
  if (interrupted && !quiet) {
    clear_status();
    std::fprintf(stderr, "%sinterrupted\n", stamp().c_str());
  }
  receiver.finish();
  clear_status();
  if (write_failed) return 1;
  if (receiver.pictures() == 0) {
    if (!receiver.saw_start() && !settings.now)
      std::fprintf(stderr, "picrecv: no start signal in %s (try --now for a picture already under way)\n", rx.c_str());
    else
      std::fprintf(stderr, "picrecv: no picture lines in %s\n", rx.c_str());
    return 1;
  }
  return stdout_lost ? 1 : tools::finish("picrecv", 0);
}
