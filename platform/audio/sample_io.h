// Mono audio in and out as float samples in -1..1: libsndfile files, raw
// signed 16-bit little-endian samples on a file descriptor (pipes, standard
// input and output), the live sound card through ALSA, and nowhere. Sample n
// of a stream at rate r sits at virtual time pc::sample_time(n, r).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace pc::audio {

// Sample rates of receive audio, from a file's header as from --rx-rate:
// below 4 kHz no interface tone fits, above 192 kHz no sound card runs, and
// the filters are set up over one second of samples.
inline constexpr uint32_t kMinRateHz = 4000;
inline constexpr uint32_t kMaxRateHz = 192000;

struct AudioError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class SampleSource {
 public:
  virtual ~SampleSource() = default;
  // Reads up to `count` samples; returns how many, 0 at the end of input.
  // Live sources block until at least one sample arrives, unless one has
  // been captured already.
  virtual size_t read(float* out, size_t count) = 0;
  virtual uint32_t rate_hz() const = 0;
  // A live source (sound card, pipe, FIFO): the samples delivered so far,
  // read or waiting to be read, without waiting for more. Reading up to
  // this count never blocks; virtual time of a realtime run follows it.
  // Files return nothing.
  virtual std::optional<uint64_t> captured() { return std::nullopt; }
  // A live source whose writer has gone: captured() is final.
  virtual bool closed() const { return false; }
  // The sound card's own sample clock paces the source; a pipe may deliver
  // faster than real time (a file fed through it) and is paced by the host.
  virtual bool device_clock() const { return false; }
};

class SampleWriter {
 public:
  virtual ~SampleWriter() = default;
  virtual void write(const float* samples, size_t count) = 0;
  // Completes the stream (WAV header, last buffer); safe to call twice.
  virtual void close() {}
  virtual uint32_t rate_hz() const = 0;
};

// Samples held in memory, for tests and benchmarks.
class MemorySource : public SampleSource {
 public:
  MemorySource(const float* samples, size_t count, uint32_t rate_hz);
  size_t read(float* out, size_t count) override;
  uint32_t rate_hz() const override { return rate_hz_; }

 private:
  const float* samples_;
  size_t count_;
  size_t next_ = 0;
  uint32_t rate_hz_;
};

class MemoryWriter : public SampleWriter {
 public:
  explicit MemoryWriter(uint32_t rate_hz) : rate_hz_(rate_hz) {}
  void write(const float* samples, size_t count) override;
  uint32_t rate_hz() const override { return rate_hz_; }
  std::vector<float> samples;

 private:
  uint32_t rate_hz_;
};

// Opens a receive input:
//   "-"            raw s16 on standard input at `raw_rate_hz`
//   "raw:PATH"     raw s16 from a file or named pipe at `raw_rate_hz`
//   "alsa:DEVICE"  live capture from the ALSA device (e.g. alsa:default)
//   PATH           any file libsndfile reads (WAV, FLAC, AU, ...); several
//                  channels are mixed down; a rate outside kMinRateHz..
//                  kMaxRateHz is refused
// Throws AudioError naming the input when it cannot be opened.
std::unique_ptr<SampleSource> open_source(const std::string& target, uint32_t raw_rate_hz);

// Opens an output at `rate_hz`:
//   "none"         nowhere (nullptr is returned)
//   "-"            raw s16 on standard output
//   "raw:PATH"     raw s16 to a file or named pipe
//   "alsa:DEVICE"  live playback on the ALSA device
//   PATH           a WAV file (16-bit PCM; .flac and .au by extension)
std::unique_ptr<SampleWriter> open_writer(const std::string& target, uint32_t rate_hz);

// Writes a whole mono signal as 16-bit WAV (used by the signal tools).
void write_wav(const std::string& path, const float* samples, size_t count, uint32_t rate_hz);
// Reads a whole file (mixed down to mono); `rate_hz` receives its rate.
std::vector<float> read_all(const std::string& target, uint32_t& rate_hz, uint32_t raw_rate_hz = 8000);

}  // namespace pc::audio
