// siggen: writes test signals for the receive side as WAV files.
#include <CLI/CLI.hpp>

#include <cmath>
#include <cstdio>
#include <exception>

#include "common/wpc_picture.h"
#include "platform/audio/sample_io.h"
#include "tools/siggen/signal_gen.h"
#include "tools/tool_cli/tool_cli.h"

// Binds options to local variables, builds the signal of the chosen subcommand, adds noise if
// asked and writes the WAV file last. The variables and parameter structs must stay alive until
// parsing is done, since CLI11 writes into them by reference.
static int run(int argc, char** argv) {
  CLI::App app{
      "Writes test signals as 16-bit mono WAV: RTTY AFSK, Morse, weather-fax tones, steady tones.\n"
      "Noise: --snr-db adds white Gaussian noise; the SNR is the power of the tone at full\n"
      "amplitude (amplitude^2 / 2) over the noise power in a 3000 Hz bandwidth."};
  app.set_version_flag("--version", std::string("siggen ") + RS_VERSION, "Print the version and exit");
  // Exactly one subcommand must be given, which the final else of the signal selection relies on.
  app.require_subcommand(1);
  // Lets the common options follow the subcommand name too, as in "siggen tone --rate 48000".
  app.fallthrough();
  std::string out = "signal.wav";
  uint32_t rate_hz = 8000;
  double snr_db = 0, offset_hz = 0, drift_hz_per_s = 0, amplitude = 0.5;
  // A separate flag, because 0 dB is a valid ratio and so snr_db alone cannot tell whether noise
  // was asked for.
  bool noise = false;
  uint32_t seed = 1;
  app.add_option("-o,--output", out, "WAV file to write")->capture_default_str();
  app.add_option("--rate", rate_hz, "sample rate in Hz")->check(CLI::Range(4000u, 192000u))->capture_default_str();
  app.add_option_function<double>("--snr-db", [&](double v) { snr_db = v, noise = true; },
                                  "add noise at this SNR (dB in 3000 Hz)");
  app.add_option("--offset-hz", offset_hz, "shift every tone by this much (Hz)")->capture_default_str();
  // The shift grows with time: at 2 Hz/s a tone is 60 Hz away after 30 seconds.
  app.add_option("--drift-hz-per-s", drift_hz_per_s, "move every tone by this much per second from the start (Hz/s)")
      ->check(CLI::Range(-100.0, 100.0))->capture_default_str();
  app.add_option("--amplitude", amplitude, "tone amplitude, 1 = full scale")->check(CLI::Range(0.0, 1.0))->capture_default_str();
  app.add_option("--seed", seed, "seed of the noise and the Morse jitter")->capture_default_str();

  // Options write straight into the struct's fields, so the defaults shown in the help are the
  // ones the struct declares.
  siggen::RttyParams rtty;
  // Kept as text for the option check and turned into the enum after parsing.
  std::string code = "baudot";
  auto* rtty_cmd = app.add_subcommand("rtty", "RTTY AFSK, mark = 1, space = mark + shift");
  rtty_cmd->add_option("--text", rtty.text, "text to send (\\n: CR LF)")->required();
  rtty_cmd->add_option("--baud", rtty.baud, "bit rate")->check(CLI::Range(10.0, 1200.0))->capture_default_str();
  rtty_cmd->add_option("--mark-hz", rtty.mark_hz, "mark tone")->capture_default_str();
  rtty_cmd->add_option("--shift-hz", rtty.shift_hz, "space - mark")->capture_default_str();
  rtty_cmd->add_option("--stop-bits", rtty.stop_bits, "stop length in bits")->check(CLI::Range(1.0, 2.0))->capture_default_str();
  rtty_cmd->add_option("--code", code, "baudot, ascii7 or ascii8")
      ->check(CLI::IsMember({"baudot", "ascii7", "ascii8"}))->capture_default_str();
  rtty_cmd->add_option("--lead-s", rtty.lead_s, "idle mark before and after")->capture_default_str();

  siggen::MorseParams morse;
  auto* morse_cmd = app.add_subcommand("morse", "keyed Morse tone");
  morse_cmd->add_option("--text", morse.text, "text to send")->required();
  morse_cmd->add_option("--wpm", morse.wpm, "words per minute (PARIS)")->check(CLI::Range(3.0, 80.0))->capture_default_str();
  morse_cmd->add_option("--tone-hz", morse.tone_hz, "tone")->capture_default_str();
  morse_cmd->add_option("--rise-ms", morse.rise_ms, "raised-cosine keying edge")->capture_default_str();
  morse_cmd->add_option("--jitter", morse.jitter, "timing spread, fraction of each element")
      ->check(CLI::Range(0.0, 0.5))->capture_default_str();
  morse_cmd->add_option("--lead-s", morse.lead_s, "silence before and after")->capture_default_str();

  siggen::FaxParams fax;
  std::string wpc;
  int width = 1810, picture_lines = 200;
  auto* fax_cmd = app.add_subcommand(
      "fax", "weather-fax transmission: start alternation (300 Hz for IOC 576, 675 Hz for 288), phasing,\n"
             "the picture (black 1500 .. white 2300 Hz), stop alternation (450 Hz)");
  // Sets the line time: 120 lines per minute are 0.5 s a line, so 200 picture lines last 100 s.
  fax_cmd->add_option("--rpm", fax.rpm, "drum speed, lines per minute")->check(CLI::Range(30.0, 480.0))->capture_default_str();
  fax_cmd->add_option("--ioc", fax.ioc, "index of cooperation (start tone)")->check(CLI::IsMember({576, 288}))->capture_default_str();
  fax_cmd->add_option("--width", width, "pixels per line of the test chart")->check(CLI::Range(2, 4000))->capture_default_str();
  fax_cmd->add_option("--lines", picture_lines, "lines of the test chart")->check(CLI::Range(0, 30000))->capture_default_str();
  // When this is given, --width and --lines do not shape the picture sent.
  fax_cmd->add_option("--wpc", wpc, "send this WPC picture instead of the test chart")->check(CLI::ExistingFile);
  std::string save_wpc;
  fax_cmd->add_option("--save-wpc", save_wpc, "also write the picture sent as this WPC file (to score a receiver)");
  fax_cmd->add_option("--start-s", fax.start_s, "start signal length")->check(CLI::Range(0.0, 600.0))->capture_default_str();
  fax_cmd->add_option("--phasing-lines", fax.phasing_lines, "phasing lines")->check(CLI::Range(0, 1000))->capture_default_str();
  fax_cmd->add_option("--stop-s", fax.stop_s, "stop signal length")->check(CLI::Range(0.0, 600.0))->capture_default_str();
  fax_cmd->add_option("--black-hz", fax.black_hz, "tone of black")->capture_default_str();
  fax_cmd->add_option("--white-hz", fax.white_hz, "tone of white")->capture_default_str();
  // At 120 lines per minute, 100 ppm stretches a line from 0.5 s to 0.50005 s, an error that adds
  // up line by line into a slant.
  fax_cmd->add_option("--ppm", fax.ppm, "sender clock error: lines last 1 + ppm/1e6 times their length")
      ->check(CLI::Range(-2000.0, 2000.0))->capture_default_str();
  fax_cmd->add_option("--fade-hz", fax.fade_hz, "slow flat fading rate")->check(CLI::Range(0.0, 10.0))->capture_default_str();
  fax_cmd->add_option("--fade-depth", fax.fade_depth, "fading depth, 0 none .. 1 to silence")
      ->check(CLI::Range(0.0, 1.0))->capture_default_str();

  double tone_hz = 1000, seconds = 1;
  auto* tone_cmd = app.add_subcommand("tone", "a steady tone");
  tone_cmd->add_option("--hz", tone_hz, "frequency")->capture_default_str();
  tone_cmd->add_option("--seconds", seconds, "length")->capture_default_str();

  // A value here means the run ends now with that exit code; otherwise the options are filled in
  // and work can start.
  if (auto exit_code = tools::parse(app, "siggen", argc, argv)) return *exit_code;
  try {
    std::vector<float> signal;
    if (*rtty_cmd) {
      // The option check admits only the three names, so whatever is neither ascii7 nor ascii8 is
      // baudot.
      rtty.code = code == "ascii7" ? siggen::Code::ascii7 : code == "ascii8" ? siggen::Code::ascii8 : siggen::Code::baudot;
      // Amplitude is a common option, so it is copied into the chosen signal's own parameters; the
      // Morse and fax branches do the same.
      rtty.amplitude = amplitude;
      signal = siggen::rtty_signal(rtty, rate_hz, offset_hz, drift_hz_per_s);
    } else if (*morse_cmd) {
      morse.amplitude = amplitude;
      // The one seed goes to both the jitter and the noise, so the two cannot be varied
      // separately.
      morse.seed = seed;
      signal = siggen::morse_signal(morse, rate_hz, offset_hz, nullptr, drift_hz_per_s);
    } else if (*fax_cmd) {
      fax.amplitude = amplitude;
      auto lines = wpc.empty() ? siggen::test_chart(width, picture_lines) : siggen::read_wpc(wpc);
      signal = siggen::fax_signal(fax, lines, rate_hz, offset_hz, drift_hz_per_s);
      // Saves the picture as grey values, before any fading or noise, which makes it the reference
      // a received picture can be compared with.
      if (!save_wpc.empty()) {
        WpcPicture picture;
        picture.header.width = int16_t(lines.empty() ? width : int(lines[0].size()));
        // The limit of 30000 on --lines stays below the 32767 that 16 bits can hold.
        picture.header.height = int16_t(lines.size());
        // The header takes whole lines per minute, so 119.5 is stored as 120 while the signal
        // itself keeps the exact speed.
        picture.header.rpm = int16_t(std::lround(fax.rpm));
        // Lines are joined without gaps, top line first, so a reader finds each one by the
        // header's width.
        for (const auto& line : lines) picture.grey.insert(picture.grey.end(), line.begin(), line.end());
        std::string error;
        // wpc_save reports failure by its return value; throwing brings it to the same handler as
        // the other errors. The WAV file is then not written.
        if (!wpc_save(save_wpc, picture, error)) throw std::runtime_error(error);
      }
    } else {
      // tone_signal takes no separate offset, so the shift is added to the frequency here: 1000 Hz
      // with an offset of 50 gives 1050.
      signal = siggen::tone_signal(tone_hz + offset_hz, seconds, rate_hz, amplitude, drift_hz_per_s);
    }
    // Noise comes after the signal is complete, so pauses and lead-in get it too. The level is set
    // from the nominal amplitude, not from the signal: by the definition in the help, amplitude
    // 0.5 is a power of 0.125, and 10 dB puts 0.0125 of noise into 3000 Hz.
    if (noise) siggen::add_noise(signal, rate_hz, snr_db, amplitude, seed);
    pc::audio::write_wav(out, signal.data(), signal.size(), rate_hz);
  } catch (const std::exception& e) {
    // Errors from generating, reading or saving end up here and become exit code 1.
    std::fprintf(stderr, "siggen: %s\n", e.what());
    return 1;
  }
  return 0;
}

int main(int argc, char** argv) { return tools::finish("siggen", run(argc, argv)); }
