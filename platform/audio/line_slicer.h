// The RTTY interface's regenerators: they turn the pair detector's
// evidence, one value per step (a twentieth of a bit), into the tone the
// line held, decided some steps late (FrameSlicer's lag can follow the
// signal). RunSlicer finds the run sequence that fits a start-stop line's
// bit grid; FrameSlicer reads whole characters when their length is known.
#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <vector>

namespace pc::audio {

// On a keyed start-stop line the rest tone (idle and stop bits: 1, 1.5 or
// 2) runs for whole or half bits, the other tone (start and data bits)
// for whole bits, up to about 7.5 bits; longer runs are idle or a break
// and end at any time. A run may end within kRttyRunToleranceSteps plus
// kRttyRunToleranceRate of its length from such a length: the sender's
// rate may differ from the receiver's by 1 %, and a stop bit of 1.42 bits
// is 1.5 within two steps.
inline constexpr double kRttyGridLongestBits = 7.5;
inline constexpr double kRttyRunToleranceSteps = 2;
inline constexpr double kRttyRunToleranceRate = 0.012;
// Above this filter baud the grid is off and any run of at least
// kRttyMinRunBits may end: the baud measurement samples at 200 baud
// whatever the signal's rate, and its runs must keep their length.
inline constexpr double kRttyGridMaxBaud = 150;
inline constexpr double kRttyMinRunBits = 0.8;

// Where runs may end, for RunSlicer, of the rest tone and of the other:
// [r - 1] is the weight of ending a run of r steps, -infinity where it
// cannot end; any run longer than the table may end. The minimum-run rules
// let any run of at least min_run steps end, on either tone, and keep the
// rest tone as it was (their long runs are bits, not idle).
struct RunRules {
  std::vector<float> rest, active;
  bool learn_rest = false;  // a run longer than the tables shows the rest tone
};
RunRules rtty_grid_run_rules(double steps_per_bit);
RunRules rtty_min_run_rules(unsigned min_run);

// Maximum-evidence two-tone sequence whose runs end only where the rules
// allow, decided `lag` steps late: a Viterbi search over the tone and the
// length of its run. Each tone's run scores sit in a ring that shifts by
// one index per step, so a step costs the allowed ends, not the states.
// The rest tone is the one the decided line last held for longer than the
// tables: idle is on the rest tone whichever tone the settings call mark.
class LineSlicer {
 public:
  virtual ~LineSlicer() = default;
  // One step's evidence, positive for the upper tone; returns the decision
  // for the step `lag` - 1 steps before this one: true for the upper tone.
  virtual bool push(float evidence) = 0;
  // The step's two filtered tones (the complex outputs whose envelopes
  // give the evidence), given before push(); a reader that weighs whole
  // bits adds them up.
  virtual void push_tones(std::complex<float> /*lower*/, std::complex<float> /*upper*/) {}
  // The frequency error the filtered tones were turned back by, as the
  // turn of a step (a unit value).
  virtual void set_step_turn(std::complex<double> /*turn*/) {}
  virtual unsigned rest_tone() const = 0;
  // The lag of the decision push() returns now, in steps.
  virtual unsigned lag() const = 0;
  // Forget what the line was seen to rest on (the filters moved).
  virtual void set_rest_tone(unsigned tone) = 0;
};

class RunSlicer : public LineSlicer {
 public:
  // rest_tone: the tone assumed until a long run shows it (1: upper).
  RunSlicer(const RunRules& rules, unsigned lag, unsigned rest_tone);
  bool push(float evidence) override;
  unsigned rest_tone() const override { return rest_tone_; }
  unsigned lag() const override { return lag_; }
  void set_rest_tone(unsigned tone) override { rest_tone_ = tone & 1; }

 private:
  struct End {
    unsigned run;
    float weight;
  };
  struct Trace {
    uint16_t from_run[2];      // the other tone's run before an edge (m_ + 1: its long run)
    uint64_t long_since[2];    // the step where the long run of this path began
  };
  float score(unsigned tone, unsigned run) const;

  unsigned m_, lag_;
  std::vector<End> ends_[2];    // of the rest tone, of the other tone
  std::vector<float> ring_[2];   // 2 m_ entries, each written twice: run r at head_ + r - 1
  unsigned head_[2] = {0, 0};
  float base_[2] = {0, 0};       // added to every ring entry
  float long_[2] = {0, 0};       // the run longer than m_ steps
  uint64_t long_since_[2] = {0, 0};
  float best_[2] = {0, 0};       // each tone's best score and its run
  unsigned best_run_[2];
  std::vector<Trace> trace_;     // ring of the last lag steps
  uint64_t step_;
  unsigned rest_tone_;
  bool learn_rest_;
  unsigned shortest_[2];  // the shortest run that may end, as ends_
  unsigned lead_tone_;  // the tone the last traceback started on
  unsigned decided_tone_, decided_run_;
};

// FrameSlicer's adaptive lag: it shrinks to a block once, for
// kRttyShrinkAfterBits, the full-lag reading has agreed with what was put
// out and every step of each newest block a quarter bit or more from an
// edge has backed its tone by kRttyCleanEvidence (a clean tone's is about
// 1; at -5 dB in 3 kHz about one such step in twenty falls below 0.3,
// on noise alone most do). The filtered evidence dips for about a bit at
// a time, so clean blocks come in longer runs than independent steps
// would give: with 20 bits the lag is short 2-3 % of the time at -5 dB,
// under 0.5 % at -6 and never at -7, and the error-rate benchmark's text
// from -5 to -9 dB is the full-lag reader's byte for byte; with 10 bits
// it is short 13-18, 4-6 and 1-2 % of the time, and 50 baud / 850 Hz
// loses 0.04 % CER at -6 dB. 20 bits are 0.4 s of a clean signal.
// A stop bit keeps kRttyKeepRestBits when rest steps are dropped: on text
// without idle the lag shrinks by 0.4 bit a character of 1.5 stop bits,
// not at all with 1, so a quick shrink needs the idle before the text.
inline constexpr double kRttyShrinkAfterBits = 20;
inline constexpr double kRttyCleanEvidence = 0.3;
inline constexpr double kRttyKeepRestBits = 1.1;

// Maximum-evidence reading of a start-stop line of known character length:
// idle steps on the rest tone, and whole characters of a start bit on the
// other tone, `data_bits` bits each, and a stop bit on the rest tone; a
// longer stop is idle. The timing comes from the evidence: a character
// scores its start and stop and each data bit's summed evidence weighed
// over both tones it may be (bit_score), and a character that follows the
// one before after the line's usual gap gains that gap's odds (learn_gaps):
// text sent from a buffer keeps its characters' spacing. Given
// the filtered tones, the data bits are then read from them summed in phase
// over whole runs of one tone (run_bits): the tone adds up and the noise of
// the steps partly cancels, where the envelopes' sum adds each step's noise
// in. Every bit edge of a character thus sits on the grid of its start
// edge, and each bit is decided over the whole bit and its run.
// A dynamic program over the boundaries between characters and idle steps;
// once a bit, the steps `lag` old are read off the best reading now, which
// may end inside a character. A character must have a heard start bit,
// unless it follows the one before after the usual gap.
// A run on the other tone longer than a whole character is a break (a
// steady space), read step by step until the line returns to rest.
// Both readings, resting on either tone, run side by side, so that the
// program's polarity key takes effect at once.
// Adaptive, the steps put out are `lag` old on a weak line and a block
// (about a bit) old on a clean one. The lag moves only on the rest tone
// after a character's data bits, by dropping rest steps (shrinking) or
// repeating one (growing: a longer stop), so no character is cut or
// stretched; it grows back at the first step where the full-lag reading
// differs from what was put out, or at a block that is not clean.
inline constexpr unsigned kFrameMaxDataBits = 16;  // a character's bits are kept in 16 bits
class FrameSlicer : public LineSlicer {
 public:
  FrameSlicer(double steps_per_bit, unsigned data_bits, unsigned lag, unsigned rest_tone, bool adaptive = false);
  bool push(float evidence) override;
  void push_tones(std::complex<float> lower, std::complex<float> upper) override;
  void set_step_turn(std::complex<double> turn) override { step_turn_ = turn; }
  // The frequency error, in turns a bit, up to which run_bits sums a tone
  // in phase fully, and from which not at all.
  void set_in_phase_limits(double full, double none) { in_phase_full_ = full, in_phase_none_ = none; }
  unsigned rest_tone() const override { return rest_; }
  unsigned lag() const override { return unsigned(lag_now_); }
  void set_rest_tone(unsigned tone) override;

 private:
  struct Reading {
    std::vector<double> best;       // ring: the best score of a reading ending at boundary u
    std::vector<uint8_t> frame;     // ring: boundary u ends a character (else an idle step)
    std::vector<uint64_t> idle_from;  // ring: an idle run's first boundary
    std::vector<uint16_t> bits;     // ring: the data bits of the character ending at u (bit j: upper)
    std::vector<uint8_t> after_break;  // ring: the idle run ending at u follows a break
    std::vector<double> brk;        // ring: the best score of a reading ending at u inside a break
    std::vector<uint64_t> brk_from;  // ring: that break's first boundary
    std::vector<double> cend;       // ring: the best score of a reading ending at u with a character
    std::vector<double> chain;      // ring: the best score of one ending at u a usual gap after one
    std::vector<uint64_t> chain_from;  // ring: where that character ended
    std::vector<uint8_t> via_chain;  // ring: the character ending at u follows such a gap
  };
  // Where the best reading now ends: at boundary u_ (in a break or not),
  // or inside the character, or the run on the other tone (in_break),
  // begun at `start`.
  struct Now {
    uint64_t start;
    bool in_break;
  };
  void advance(Reading& r, unsigned rest, double evidence);
  void trace(const Reading& r, unsigned rest, Now now, uint64_t first, uint64_t end);
  Now best_now(const Reading& r, unsigned rest) const;
  uint16_t run_bits(uint64_t s, unsigned rest);
  std::complex<double> bit_sum(uint64_t s, unsigned tone, unsigned j) const;
  void learn_run_turn(uint64_t s, unsigned rest);
  void learn_gaps(uint64_t s, unsigned rest);
  double bit_score(double evidence) const;
  // learn_gaps' measures: the log-likelihood ratio a unit of evidence
  // gives (0: not yet known), from the start and stop bits' mean and mean
  // square; how often a character followed the one before after each gap
  // (steps; the last entry: longer), and the gaps that earn a character
  // starting after them a bonus (evidence).
  double llr_scale_ = 0, scale_mean_ = 0, scale_square_ = 0;
  unsigned scale_count_ = 0;
  uint64_t last_end_ = 0;
  std::vector<double> gaps_;
  std::vector<std::pair<unsigned, double>> chain_gaps_;
  void read_back();
  void compare_readings();
  unsigned next_tone();

  unsigned n_, data_bits_, lag_, block_;
  unsigned break_;              // the shortest break: a character and a step
  std::vector<uint8_t> out_;    // ring: the tone read for each step
  std::vector<unsigned> edge_;  // the step of each bit edge from the start edge: n_ + 1 entries
  std::vector<double> sum_;     // ring: the evidence summed up to boundary u
  std::vector<std::complex<double>> tone_sum_[2];  // ring: each filtered tone summed up to boundary u
  bool have_tones_ = false;
  // run_bits' last answers: a character is traced again every block.
  std::array<std::pair<uint64_t, uint16_t>, 8> run_cache_{};
  unsigned run_cache_next_ = 0;
  uint64_t learned_ = 0;  // the last character start learnt from (learn_gaps, learn_run_turn)
  // learn_run_turn's measures of each tone, from bit to bit of a run and
  // across a bit of the other tone: the mean turn and the mean size of the
  // turns measured, the turn back, and how far run_bits sums in phase by
  // it (0..1: by how far the turns agree).
  struct Turn {
    std::complex<double> mean = 0, back = 1;
    double size = 0, weight = 0;
    unsigned count = 0;
    void add(std::complex<double> turn, double size_sum, unsigned turns);
  };
  Turn run_turn_[2], link_turn_[2];
  std::complex<double> step_turn_ = 1;
  double in_phase_full_ = 1, in_phase_none_ = 2, steps_per_bit_;
  double in_phase(unsigned tone) const;
  uint64_t bits_next_ = 0;      // the boundary whose character's data bits bits_ holds
  uint16_t bits_ = 0;
  // ring: bit_score of data bit j of the character begun at step s, at
  // [(s & mask_) * data_bits_ + j - 1], from the step the bit is whole.
  std::vector<double> bit_scores_;
  uint64_t mask_;
  uint64_t u_;                  // the boundary now (steps pushed)
  Reading read_[2];             // resting on the lower, the upper tone
  unsigned rest_;
  unsigned decided_tone_, decided_run_ = 0, shortest_;
  // The adaptive lag: the output step is lag_now_ steps old, between a
  // block (short) and lag_ + block_ (full); shrink_after_ 0: always full.
  uint64_t lag_now_;
  std::vector<uint8_t> sent_;   // ring: the tone each output step was read as (bit 0), in a break (bit 1)
  unsigned clean_blocks_ = 0;   // blocks in a row that were clean and agreed
  unsigned shrink_after_ = 0, keep_rest_ = 0, edge_guard_ = 1;  // blocks, steps, steps
  bool grow_ = false;
  // The output as a start-stop decoder sees it: inside a character's start
  // and data bits (steps so far), or on the rest tone after them (run).
  bool in_char_ = false;
  unsigned char_steps_ = 0, rest_run_ = 1;
};

}  // namespace pc::audio
