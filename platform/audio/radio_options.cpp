/*
 * Turns the radio options of the command line into a wired-up machine. Parsing fills one shared
 * RadioOptions; the setup step then hands it to attach_radio(), together with the interface the
 * program declares. That function checks the values, builds the receive side from a real serial
 * port or from sampled audio, attaches it to the COM ports, and then opens the outputs and the
 * PTT. From there the work is done by hooks: poll hooks move input and output along with the
 * machine's time, and exit hooks unkey the transmitter and finish the outputs.
 */
#include "platform/audio/radio_options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "platform/audio/capture_clock.h"
#include "platform/audio/printer_targets.h"
#include "platform/audio/rtty_interface.h"
#include "platform/audio/serial_lines.h"
#include "platform/audio/signal_output.h"
#include "platform/audio/tone_interface.h"
#include "platform/dos.h"
#include "platform/keyscript.h"
#include "platform/options.h"
#include "platform/pc.h"
#include "platform/scheduler.h"

namespace pc::audio {

void check_radio_options(const RadioOptions& o) {
  auto bad = [](const std::string& what) { throw std::invalid_argument(what); };
  if (!o.interface.empty() && o.interface != "rtty" && o.interface != "tone")
    bad("--interface: '" + o.interface + "' is neither rtty nor tone");
  if (o.rx_polarity != "normal" && o.rx_polarity != "reverse")
    bad("--rx-polarity: '" + o.rx_polarity + "' is neither normal nor reverse");
  if (o.waveform != "fundamental" && o.waveform != "square")
    bad("--tx-waveform: '" + o.waveform + "' is neither fundamental nor square");
  if (o.rx_rate_hz < kMinRateHz || o.rx_rate_hz > kMaxRateHz) bad("--rx-rate: " + std::to_string(o.rx_rate_hz) + " is outside " + std::to_string(kMinRateHz) + ".." +
        std::to_string(kMaxRateHz));
  if (o.audio_rate_hz < 8000 || o.audio_rate_hz > 192000)
    bad("--audio-rate: " + std::to_string(o.audio_rate_hz) + " is outside 8000..192000");
  // The range is tested in negated form so that a NaN is refused too: each comparison with it is
  // false, and a plain "below or above" test would let it through. The shift and baud checks do
  // the same.
  if (!(o.mark_hz >= 100 && o.mark_hz <= 4000)) bad("--mark-hz: " + std::to_string(o.mark_hz) + " is outside 100..4000");
  if (!(o.shift_hz >= -2000 && o.shift_hz <= 2000)) bad("--shift-hz: " + std::to_string(o.shift_hz) + " is outside -2000..2000");
  if (o.rx_baud != 0 && !(o.rx_baud >= 10 && o.rx_baud <= 1200))
    bad("--rx-baud: " + std::to_string(o.rx_baud) + " is outside 10..1200");
}

void attach_radio(Machine& machine, const RadioOptions& o, const RxInterface& program) {
  check_radio_options(o);
  // The option wins over the program's declaration, and anything the program declares other than
  // tone counts as rtty.
  std::string kind = !o.interface.empty() ? o.interface : program.kind == RxInterface::Kind::tone ? "tone" : "rtty";
  TuningSource follow = program.tuning ? TuningSource(program.tuning) : TuningSource();
  const TuningOverrides fixed{o.mark_given, o.shift_given, o.rx_baud > 0};
  bool reverse = o.rx_polarity == "reverse";

  std::shared_ptr<LineModel> lines;
  std::shared_ptr<SerialLines> serial;
  if (!o.serial.empty()) serial = std::make_shared<SerialLines>(o.serial);
  // A serial port replaces the audio model when the interface is rtty or when no audio is given.
  // With the tone interface and both options, the audio goes through the model below and the port
  // supplies the paddle lines.
  if (serial && (kind == "rtty" || o.rx.empty())) {
    if (!o.rx.empty()) throw std::invalid_argument("--rx and --serial: the RTTY interface takes one of them");
    lines = serial;
  } else {
    std::unique_ptr<SampleSource> source;
    if (!o.rx.empty()) {
      source = open_source(o.rx, o.rx_rate_hz);
      // The shift may be negative, so the higher tone is either mark or space. At 8000 Hz the
      // limit is 3600 Hz: the default 1275 + 850 = 2125 Hz passes, while a mark of 3000 Hz with
      // the same shift gives 3850 Hz and is refused. Tones the program sets later are not checked
      // here.
      double top_hz = std::max(o.mark_hz, o.mark_hz + o.shift_hz);
      if (top_hz > 0.45 * source->rate_hz())
        throw std::invalid_argument("--rx " + o.rx + ": a sample rate of " + std::to_string(source->rate_hz()) +
                                    " Hz cannot carry the " + std::to_string(int(top_hz)) + " Hz tone");
    }
    // Live input (sound card, pipe, FIFO) is the master clock of a realtime
    // run: virtual time follows the samples delivered, so every sample sits
    // at its exact time whatever the scheduling jitter, and a source that
    // pauses holds the machine's time instead of blocking it.
    CaptureClock* live = nullptr;
    if (source && source->captured() && machine.config().clock == ClockMode::realtime) {
      auto clock = std::make_unique<CaptureClock>(std::move(source));
      live = clock.get();
      source = std::move(clock);
    }
    std::shared_ptr<SampledLines> model;
    if (kind == "rtty") {
      RttySettings s;
      s.mark_hz = o.mark_hz, s.shift_hz = o.shift_hz, s.baud = o.rx_baud, s.reverse = reverse, s.track = o.track;
      // check_radio_options() lets a zero shift pass because the tone interface accepts it as a
      // single-tone detector; here mark and space would coincide.
      if (s.shift_hz == 0) throw std::invalid_argument("--shift-hz: the RTTY interface needs a shift");
      model = std::make_shared<RttyInterface>(std::move(source), s, o.rx_rate_hz, follow, fixed);
    } else {
      ToneSettings s;
      s.mark_hz = o.mark_hz, s.shift_hz = o.shift_hz, s.reverse = reverse, s.track = o.track;
      // Zero means that no rate was given, so the default in ToneSettings stays.
      if (o.rx_baud > 0) s.baud = o.rx_baud;
      auto tone = std::make_shared<ToneInterface>(std::move(source), s, o.rx_rate_hz, follow, fixed);
      if (serial) tone->set_paddle_lines(serial);
      machine.attach_paddle(tone);
      model = tone;
    }
    Machine* m = &machine;
    if (model->input_ended()) {
      // No receive input: it "ended" at the start.
      machine.receive_input_ended(machine.now());
    } else {
      machine.receive_input_open();
      model->on_input_end([m](VTime at) { m->receive_input_ended(at); });
    }
    // The input is consumed with virtual time even while the program reads
    // no lines (transmitting, in a dialogue): a live capture never
    // overruns, and the end of a file is seen in time for eof key times.
    machine.add_poll_hook([m, model] { model->advance_to(m->now()); });
    if (live) {
      model->use_delivered_only(true);
      // The raw pointer is captured together with the model, which took over the source and with
      // it the clock, so that the clock is still there when the machine asks for the time.
      machine.set_time_source([live, model] { return live->now(); });
    }
    lines = model;
  }
  // All four ports share the same line model, so the program finds the receiver on whichever port
  // it uses.
  for (int com = 0; com < 4; ++com) machine.attach_lines(com, lines);

  // Raw audio on standard output: the headless console copy goes to
  // standard error so that it cannot mix into the samples.
  if (o.tx == "-" || o.speaker == "-") machine.dos().set_console_to_stderr(true);
  uint32_t rate = o.audio_rate_hz;
  // Any of these opens can throw. The sink and the exit hooks are registered afterwards, so they
  // never refer to an output that was only partly opened.
  auto output = std::make_shared<SignalOutput>(open_writer(o.tx, rate), open_writer(o.speaker, rate), open_ptt(o.ptt),
                                               o.waveform == "square" ? Waveform::square : Waveform::fundamental);
  machine.attach_signal_sink(output);
  Machine* m = &machine;
  machine.add_poll_hook([m, output] { output->advance(m->now()); });
  machine.add_exit_hook([m, output] { output->finish_outputs(m->now()); }, ExitStage::outputs);
  // The time is read when the hook runs, so the release carries the time of the exit and not that
  // of this setup.
  machine.add_exit_hook([m, output] { output->release_ptt(m->now()); }, ExitStage::transmitter);
  // A printer that does not take data is drained while the program runs.
  if (auto* printer = dynamic_cast<PrinterTargets*>(&machine.printer()))
    machine.add_poll_hook([printer] { printer->pump(); });
}

}  // namespace pc::audio

namespace pc {

// Being weak, this default gives way at link time to a definition in the program, which is how a
// program declares its receive interface and tuning.
__attribute__((weak)) RxInterface program_rx_interface() { return {}; }

void register_audio_options(OptionRegistry& registry) {
  // The parser keeps references to these fields after this function has returned, and the setup
  // step reads them later. Both lambdas therefore hold a share of the object.
  auto o = std::make_shared<audio::RadioOptions>();
  registry.add_options([o](CLI::App& app) {
    const char* group = "Radio interface";
    app.add_option("--rx", o->rx,
                   "receive audio: a WAV/FLAC/... file, - (raw s16 on stdin; keys then come from the terminal), raw:PATH (file or FIFO), "
                   "alsa:DEVICE")
        ->group(group);
    app.add_option("--rx-rate", o->rx_rate_hz, "sample rate of raw and live receive audio (Hz)")
        ->capture_default_str()->group(group);
    app.add_option("--tx", o->tx, "line output (TxD tone): WAV file, - (raw s16 on stdout), raw:PATH, alsa:DEVICE, none")
        ->capture_default_str()->group(group);
    app.add_option("--speaker", o->speaker, "speaker output, like --tx")->capture_default_str()->group(group);
    app.add_option("--ptt", o->ptt, "transmitter keying from DTR: none, log:FILE, serial:DEV[:rts], rigctld:HOST:PORT")
        ->capture_default_str()->group(group);
    app.add_option("--serial", o->serial, "a real serial port as the interface (its CTS, DSR, RI, DCD)")->group(group);
    app.add_option("--audio-rate", o->audio_rate_hz, "sample rate of the outputs (Hz)")->capture_default_str()->group(group);
    app.add_option("--tx-waveform", o->waveform, "line and speaker tone: fundamental or square (band-limited)")
        ->capture_default_str()->group(group);
    app.add_option("--interface", o->interface, "receive interface: rtty (4-bit level / comparator) or tone (DCD, paddle)")
        ->group(group);
    // The callback records that the option was typed. The value alone cannot tell: an explicit
    // 1275 equals the default, yet it must stop the receiver from following the program's tones.
    // The shift option works the same way; being space minus mark, 850 over a mark of 1275 puts
    // space at 2125 Hz.
    app.add_option("--mark-hz", o->mark_hz,
                   "fixes the mark tone of the receive interface (Hz), which otherwise follows the program's "
                   "mark setting; the Morse tone")
        ->each([o](const std::string&) { o->mark_given = true; })
        ->capture_default_str()->group(group);
    app.add_option("--shift-hz", o->shift_hz,
                   "fixes space - mark (Hz), which otherwise follows the program's shift setting and keys; "
                   "0 makes the tone interface a single-tone detector")
        ->each([o](const std::string&) { o->shift_given = true; })
        ->capture_default_str()->group(group);
    // No separate flag is needed here, since 0 lies outside the accepted rates and can stand for
    // "not given".
    app.add_option("--rx-baud", o->rx_baud, "fixes the bit rate the RTTY receive filters are matched to (0: follow the program)")
        ->capture_default_str()->group(group);
    app.add_option("--rx-polarity", o->rx_polarity, "normal or reverse (level 15 - v, comparator and DCD inverted)")
        ->capture_default_str()->group(group);
    app.add_flag("--track", o->track,
                 "AFC: find a signal up to 250 Hz (Morse 150 Hz) off the set tones and follow its drift")
        ->group(group);
  });
  // Values are checked in attach_radio(), not while parsing, so one out of range surfaces as an
  // exception from this step.
  registry.add_setup([o](Machine& machine, const PlatformOptions&) {
    audio::attach_radio(machine, *o, program_rx_interface());
  });
  // Printers made here have the type that attach_radio() looks for when it decides whether to add
  // the pump hook.
  registry.set_printer_factory([](const std::string& target) { return std::make_shared<audio::PrinterTargets>(target); });
}

}  // namespace pc
