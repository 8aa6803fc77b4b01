// The receive interface a program is wired to, and what the program has set
// that a station's terminal unit, coupled to it, follows: its tones and bit
// rate, and (the stand-alone terminal) whether it receives Morse. The tone
// programming on the ports does not carry this in receive: there the
// terminals program one tone of the pair, or only the monitor tone.
#pragma once

namespace pc {

struct RxTuning {
  bool morse = false;   // a single keyed tone at the mark frequency
  double mark_hz = 0;   // 0: not set by the program
  double shift_hz = 0;  // space - mark; 0: not set
  double baud = 0;      // 0: the interface learns it from the tick rate
  double dot_s = 0;     // Morse: the dot length the program has estimated; 0: not yet
  unsigned data_bits = 0;  // of a start-stop character; 0: not known
  int idle_dcd = -1;       // the DCD level the program reads as its idle line (mark); -1: not known

  bool operator==(const RxTuning&) const = default;
};

struct RxInterface {
  enum class Kind { rtty, tone };
  Kind kind = Kind::rtty;   // rtty: 4-bit level / comparator; tone: DCD and paddle
  RxTuning (*tuning)() = nullptr;  // null: the interface keeps its settings
};

// Each program defines it; without a definition a program gets the RTTY
// interface at its option settings.
RxInterface program_rx_interface();

}  // namespace pc
