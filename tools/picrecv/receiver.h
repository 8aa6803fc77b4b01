// The weather-fax receiver behind the discriminator: finds the start
// signal (and the IOC from it), the phasing lines (line start, drum speed,
// true line period, carrier offset), receives lines until the stop signal
// and hands each picture over. Works on the discriminator output of
// FmDemod, sample by sample in order, so it runs the same on a live stream
// and on a recording.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tools/picrecv/picture_lines.h"
#include "tools/picrecv/tone_detect.h"
#include "tools/picrecv/video_store.h"

namespace picrecv {

// Pixels per line for an IOC: round(pi x IOC), made even (1810, 904).
int fax_width(int ioc);
// The drum speeds broadcast fax uses, lines per minute.
inline constexpr double kDrumSpeeds[] = {60, 90, 100, 120, 240};

struct ReceiverSettings {
  double black_hz = 1500, white_hz = 2300;
  // 0: the drum speed is found from the phasing lines.
  double rpm = 0;
  int ioc = 576;         // for `now`; otherwise from the start signal
  bool now = false;      // start at once, without start signal or phasing
  double ppm = 0;        // correction known in advance (positive: lines last longer)
  // Folder for the temporary file that holds a picture's signal until its
  // final rendering; empty: it is held in memory.
  std::string spill_dir;
};

struct ReceivedPicture {
  int width = 0, ioc = 0;
  double rpm = 0;
  std::vector<uint8_t> grey;  // lines x width, 0..15
  int lines = 0;
  double start_s = 0;         // input time of the first line
  double ppm = 0;             // the line period's measured error
  double offset_hz = 0;
  bool stopped = false;       // ended by a stop signal (not cut off)
};

enum class RxState { waiting, start, phasing, picture };

struct RxStatus {
  RxState state = RxState::waiting;
  int line = 0;
  double rpm = 0, ppm = 0, offset_hz = 0;
  int ioc = 0;
};

class Receiver {
 public:
  Receiver(const ReceiverSettings& settings, double work_rate_hz);
  // Discriminator output through the narrow and the wide filter, in order. `on_line` is called for each
  // line as it comes, `on_picture` for each picture that ends in it; `on_note` with one-line event messages.
  void feed(const float* hz, const float* wide_hz, size_t count);
  // End of input: the picture being received, if any, is handed over.
  void finish();
  // A line as it comes in, a line's time after it ended, so that a run cut
  // short keeps what it received: rendered with the line start and period
  // known so far, which the picture's own alignment may still refine when
  // it ends. `head` has the picture's fields, `lines` the lines so far
  // (this one the last) and no grey; `line` has its width of pixels 0..15.
  // The first line of each picture has lines == 1.
  std::function<void(const ReceivedPicture& head, const uint8_t* line)> on_line;
  // The picture when it ends, all its lines rendered anew.
  std::function<void(ReceivedPicture&&)> on_picture;
  std::function<void(const std::string&)> on_note;
  RxStatus status() const;
  int pictures() const { return pictures_; }
  bool saw_start() const { return saw_start_; }

 private:
  struct ToneRun {
    int64_t first = -1;  // first block's start sample, -1: none
    int64_t blocks = 0, clear = 0;  // blocks of the run, those with a clear tone
    int64_t gap = 0;                 // blocks since the last one of the run
    bool announced = false;          // taken for a start signal
    double hz_sum = 0, mean_sum = 0; // mean_sum over the clear blocks
    double hz() const { return hz_sum / double(blocks); }
  };
  void on_block(int64_t at, const ToneBlock& block);
  void search_phasing();
  bool choose_rpm();
  int64_t signal_start() const;
  void track_signal(int64_t at, const float* hz);
  void begin_picture(double first_line, bool aligned);
  void end_picture(int64_t end, bool stopped);
  void trim(int64_t keep_from);
  void filter_video(bool to_end);
  void stream_lines();
  std::vector<float> render_so_far(double start, int count);
  float level(float hz) const;
  float grey(int64_t n) const;
  void note(const std::string& text);
  double rpm_or_default() const;

  ReceiverSettings settings_;
  double rate_;
  ToneDetector tones_;
  // Discriminator output from sample base_ on: the last tone block, the
  // phasing, and in a picture the samples the video filters still need.
  std::vector<float> hz_, wide_;
  int64_t base_ = 0, next_block_ = 0;
  // The picture's grey source: clicks taken out of both filters' output
  // (a median of five), the narrow one's noise averaged over the pixel
  // (a Gaussian, kernel_), from the picture's first line to filtered_.
  VideoStore video_;
  std::vector<float> kernel_, medians_;
  int64_t filtered_ = 0;
  // Clicks of the wide filter in every third sample, by kClickBlock samples.
  std::vector<uint32_t> clicks_;
  ToneRun run_;
  RxState state_ = RxState::waiting;
  int ioc_ = 576;
  double rpm_ = 0;
  double line_samples_ = 0;   // measured line period in working samples
  double offset_hz_ = 0;
  int64_t tone_end_ = 0;
  // Phasing: pulse starts found, by line number from the first.
  std::vector<std::pair<int, double>> pulses_;
  int misses_ = 0, searched_ = 0;
  double first_line_ = 0;     // sample of the picture's first line start
  bool aligned_ = false;      // first_line_ known from phasing
  double stream_start_ = -1;  // line start of the lines handed on as they come, -1: not known yet
  int streamed_ = 0;          // lines handed on as they came
  int64_t lost_since_ = -1;  // first block of noise alone, -1: signal present
  int pictures_ = 0;
  bool saw_start_ = false;
};

}  // namespace picrecv
