// The radio interface's share of the platform options, and the wiring of
// audio, interface model, PTT and printer targets to a Machine.
#pragma once

#include <cstdint>
#include <string>

#include "platform/machine.h"
#include "platform/rx_interface.h"

namespace pc::audio {

struct RadioOptions {
  std::string rx;                  // --rx FILE|-|raw:PATH|alsa:DEV; empty: no signal
  uint32_t rx_rate_hz = 8000;      // --rx-rate, for raw and live input
  std::string tx = "none";         // --tx: line output
  std::string speaker = "none";    // --speaker
  std::string ptt = "none";        // --ptt
  std::string serial;              // --serial DEV: a real interface
  uint32_t audio_rate_hz = 48000;  // --audio-rate, for the outputs
  std::string waveform = "fundamental";  // --tx-waveform fundamental|square
  std::string interface;           // --interface rtty|tone; empty: the one the program declares
  double mark_hz = 1275;           // used until the program sets its tones
  double shift_hz = 850;
  bool mark_given = false, shift_given = false;  // overrides: the program's setting is not followed
  double rx_baud = 0;  // 0: from the tick rate
  std::string rx_polarity = "normal";  // normal|reverse
  bool track = false;
};

// Checks the values; throws std::invalid_argument naming the option.
void check_radio_options(const RadioOptions& options);

// Opens the inputs and outputs and attaches them to every COM port of the
// machine; registers the exit hook that releases the PTT and completes the
// audio files. Throws (naming the file, device or value) when something
// cannot be opened.
// `program`: the interface the running program is wired to.
void attach_radio(Machine& machine, const RadioOptions& options, const RxInterface& program);

}  // namespace pc::audio
