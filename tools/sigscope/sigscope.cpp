// sigscope: reads a recorded signal or PTT log back.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>

#include "platform/audio/sample_io.h"
#include "tools/sigscope/analysis.h"
#include "tools/tool_cli/tool_cli.h"

static int run(int argc, char** argv) {
  // A few cycles of any Morse tone, short against a dot at 60 wpm (20 ms).
  constexpr double kAdaptiveWindowS = 0.005;
  CLI::App app{"Reads signals back: tone frequency, frequency over time, keying edges, PTT log checks."};
  app.set_version_flag("--version", std::string("sigscope ") + RS_VERSION, "Print the version and exit");
  // Exactly one subcommand must be given, which is why the last branch below can take `edges` for
  // granted.
  app.require_subcommand(1);
  std::string file;
  // Shared by the subcommands as option targets. The huge end time means "to the end of the
  // recording" when --to is not given.
  double from_s = 0, to_s = 1e18, window_ms = 20, threshold = 0.1, hold_ms = 2;

  auto* freq = app.add_subcommand("freq", "mean tone frequency (Hz) from the zero crossings");
  freq->add_option("file", file, "audio file")->required();
  freq->add_option("--from", from_s, "start (s)")->check(CLI::NonNegativeNumber);
  freq->add_option("--to", to_s, "end (s)")->check(CLI::NonNegativeNumber);

  auto* trk = app.add_subcommand("track", "frequency per window: lines \"<start s> <Hz>\" (0: silent)");
  trk->add_option("file", file, "audio file")->required();
  trk->add_option("--window-ms", window_ms, "window length")->check(CLI::Range(0.1, 1e6))->capture_default_str();

  auto* edges = app.add_subcommand("edges", "on/off times of a keyed tone: lines \"<s> ON|OFF\"");
  edges->add_option("file", file, "audio file")->required();
  auto* threshold_opt = edges->add_option("--threshold", threshold,
                                          "peak-envelope threshold, 1 = full scale (default: the RMS envelope over "
                                          "5 ms cut halfway between noise floor and tone, for noisy recordings)")
                            ->check(CLI::Range(0.0, 1.0));
  edges->add_option("--hold-ms", hold_ms, "peak-envelope hold with --threshold, a cycle or two of the tone")
      ->check(CLI::Range(0.0, 1000.0))
      ->capture_default_str();

  auto* ptt = app.add_subcommand("ptt", "checks a PTT log; exit code 1 when it is not sound");
  ptt->add_option("file", file, "PTT log")->required();

  if (auto exit_code = tools::parse(app, "sigscope", argc, argv)) return *exit_code;
  // The range matters to `freq` alone; for the other subcommands the defaults pass this test
  // untouched. An empty range is refused here as a usage error instead of being printed as 0 Hz.
  if (from_s >= to_s) {
    std::fprintf(stderr, "sigscope: --from %g is not before --to %g\n", from_s, to_s);
    return tools::kUsageError;
  }
  try {
    // Handled before any audio is read, since the file is a text log here.
    if (*ptt) {
      auto events = sigscope::read_ptt_log(file);
      // The events are listed before the check, so a log that fails it can still be seen in full
      // on standard output, while the fault goes to standard error.
      for (auto& e : events) std::printf("%.6f %s\n", e.time_s, e.on ? "ON" : "OFF");
      std::string fault = sigscope::check_ptt_log(events);
      if (!fault.empty()) {
        std::fprintf(stderr, "sigscope: %s: %s\n", file.c_str(), fault.c_str());
        return 1;
      }
      return 0;
    }
    // Filled in by read_all; all times and frequencies below are computed from it.
    uint32_t rate_hz = 0;
    auto samples = pc::audio::read_all(file, rate_hz);
    if (*freq) {
      std::printf("%.4f\n", sigscope::frequency_hz(sigscope::zero_crossings(samples, rate_hz), from_s, to_s));
    } else if (*trk) {
      for (auto& p : sigscope::track(samples, rate_hz, window_ms / 1000)) std::printf("%.4f %.2f\n", p.time_s, p.hz);
    } else {
      // Whether --threshold was given decides, not its value: the variable holds 0.1 even when the
      // option is absent. The hold time therefore has an effect only together with a threshold.
      // Milliseconds become seconds here.
      auto edges_found = threshold_opt->count() ? sigscope::envelope_edges(samples, rate_hz, threshold, hold_ms / 1000)
                                                : sigscope::adaptive_edges(samples, rate_hz, kAdaptiveWindowS);
      for (auto& e : edges_found)
        std::printf("%.6f %s\n", e.time_s, e.on ? "ON" : "OFF");
    }
  } catch (const std::exception& e) {
    // Read and parse errors arrive as exceptions and end with code 1, the same code as a log that
    // is not sound.
    std::fprintf(stderr, "sigscope: %s\n", e.what());
    return 1;
  }
  return 0;
}

int main(int argc, char** argv) { return tools::finish("sigscope", run(argc, argv)); }
