#include "platform/audio/sample_io.h"

#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "platform/stop.h"

namespace pc::audio {

namespace {

int16_t to_s16(float x) {
  float v = std::clamp(x, -1.0f, 1.0f) * 32767.0f;
  return int16_t(std::lrint(v));
}

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// Why sf_open failed: the system's own words when the file could not be
// opened at all, libsndfile's (unknown format, bad header) otherwise.
std::string open_failure(const std::string& path) {
  const int err = errno;
  if (sf_error(nullptr) == SF_ERR_SYSTEM && err != 0) return path + ": " + std::strerror(err);
  return path + ": " + sf_strerror(nullptr);
}

void quiet_alsa(const char*, int, const char*, int, const char*, ...) {}

class SndfileSource : public SampleSource {
 public:
  explicit SndfileSource(const std::string& path) : path_(path) {
    SF_INFO info{};
    errno = 0;
    file_ = sf_open(path.c_str(), SFM_READ, &info);
    if (!file_) throw AudioError(open_failure(path));
    if (info.samplerate < int(kMinRateHz) || info.samplerate > int(kMaxRateHz)) {
      sf_close(file_);
      throw AudioError(path + ": sample rate " + std::to_string(info.samplerate) + " Hz is outside " +
                       std::to_string(kMinRateHz) + ".." + std::to_string(kMaxRateHz));
    }
    channels_ = info.channels;
    rate_hz_ = uint32_t(info.samplerate);
    pcm16_ = (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16;
  }
  ~SndfileSource() override { sf_close(file_); }
  size_t read(float* out, size_t count) override {
    if (channels_ == 1 && pcm16_) {
      // 16-bit samples as they are, scaled here: the library's float
      // conversion gives the same values (s / 32768, exact) at several times
      // the cost.
      shorts_.resize(count);
      const size_t got = size_t(sf_readf_short(file_, shorts_.data(), sf_count_t(count)));
      using Shorts = short __attribute__((vector_size(16)));
      using Floats = float __attribute__((vector_size(32)));
      size_t i = 0;
      for (; i + 8 <= got; i += 8) {
        Shorts v;
        std::memcpy(&v, shorts_.data() + i, sizeof v);
        const Floats f = __builtin_convertvector(v, Floats) * (1.0f / 32768);
        std::memcpy(out + i, &f, sizeof f);
      }
      for (; i < got; ++i) out[i] = float(shorts_[i]) * (1.0f / 32768);
      return got;
    }
    if (channels_ == 1) return size_t(sf_readf_float(file_, out, sf_count_t(count)));
    frame_.resize(count * size_t(channels_));
    size_t got = size_t(sf_readf_float(file_, frame_.data(), sf_count_t(count)));
    for (size_t i = 0; i < got; ++i) {
      float sum = 0;
      for (int c = 0; c < channels_; ++c) sum += frame_[i * size_t(channels_) + size_t(c)];
      out[i] = sum / float(channels_);
    }
    return got;
  }
  uint32_t rate_hz() const override { return rate_hz_; }

 private:
  std::string path_;
  SNDFILE* file_ = nullptr;
  int channels_ = 1;
  uint32_t rate_hz_ = 0;
  bool pcm16_ = false;
  std::vector<float> frame_;
  std::vector<short> shorts_;
};

// Raw s16 from a file descriptor. A pipe, FIFO or character device is a
// live source: captured() takes in what has arrived without waiting, up to
// a few seconds ahead of the reader (the writer then waits on the full
// pipe, so a file fed through a pipe is not read into memory whole).
class RawSource : public SampleSource {
 public:
  RawSource(int fd, bool owned, uint32_t rate_hz, std::string name)
      : fd_(fd), owned_(owned), rate_hz_(rate_hz), name_(std::move(name)) {
    struct stat st {};
    live_ = ::fstat(fd_, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode);
    // Four seconds at 8 kHz, never less than one large read.
    max_ahead_ = std::max<size_t>(65536, size_t(rate_hz_) * 8);
  }
  ~RawSource() override {
    if (owned_) ::close(fd_);
  }
  size_t read(float* out, size_t count) override {
    while (end_ - begin_ < 2 && !eof_)
      if (fill(std::max<size_t>(count * 2, 2)) == 0 && !eof_) break;  // a stop signal
    size_t samples = std::min(count, (end_ - begin_) / 2);
    const uint8_t* p = buf_.data() + begin_;
    for (size_t i = 0; i < samples; ++i) {
      int16_t v = int16_t(uint16_t(p[2 * i]) | uint16_t(p[2 * i + 1]) << 8);
      out[i] = float(v) / 32768.0f;
    }
    begin_ += samples * 2;
    consumed_ += samples;
    return samples;
  }
  uint32_t rate_hz() const override { return rate_hz_; }
  std::optional<uint64_t> captured() override {
    if (!live_) return std::nullopt;
    while (!eof_ && end_ - begin_ < max_ahead_) {
      pollfd p{fd_, POLLIN, 0};
      int r = ::poll(&p, 1, 0);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0 || !(p.revents & (POLLIN | POLLHUP | POLLERR))) break;
      // A read that takes less than it asked for has emptied the pipe: no
      // second poll to learn that, unless the writer has gone (its end of
      // input is one more read away).
      size_t want = max_ahead_ - (end_ - begin_);
      if (fill(want) < want && !(p.revents & (POLLHUP | POLLERR))) break;
    }
    return consumed_ + (end_ - begin_) / 2;
  }
  bool closed() const override { return eof_; }

 private:
  // One read() of up to `want` bytes into the buffer; 0 at the end of input.
  size_t fill(size_t want) {
    if (begin_ == end_) {
      begin_ = end_ = 0;
    } else if (begin_ > 0 && buf_.size() - end_ < want) {
      std::memmove(buf_.data(), buf_.data() + begin_, end_ - begin_);
      end_ -= begin_, begin_ = 0;
    }
    if (buf_.size() - end_ < want) buf_.resize(end_ + want);
    for (;;) {
      ssize_t n = ::read(fd_, buf_.data() + end_, want);
      // A silent pipe must not hold up a stop signal: the run ends at the
      // next wait point.
      if (n < 0 && errno == EINTR && stop::requested()) return 0;
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw AudioError(name_ + ": " + std::strerror(errno));
      if (n == 0) eof_ = true;
      end_ += size_t(n);
      if (!sniffed_) sniff();
      return size_t(n);
    }
  }

  // An audio file piped in (cat rec.wav | ...) would be read as samples at
  // the raw rate and decode nothing, without a word: its first bytes say
  // what it is.
  void sniff() {
    if (end_ - begin_ < 4 && !eof_) return;
    sniffed_ = true;
    if (consumed_ != 0 || end_ - begin_ < 4) return;
    static const struct {
      const char* magic;
      const char* kind;
    } kFiles[] = {{"RIFF", "a WAV file"}, {"RF64", "a WAV file"}, {"fLaC", "a FLAC file"},
                  {".snd", "an AU file"}, {"FORM", "an AIFF file"}, {"OggS", "an Ogg file"}};
    for (const auto& f : kFiles) {
      if (std::memcmp(buf_.data() + begin_, f.magic, 4) != 0) continue;
      throw AudioError(name_ + " holds " + f.kind +
                       ", not raw 16-bit samples: give the file itself as --rx FILE, or send raw samples "
                       "(sox FILE -t raw -e signed -b 16 -c 1 -)");
    }
  }

  int fd_;
  bool owned_;
  uint32_t rate_hz_;
  std::string name_;
  bool live_ = false;
  bool eof_ = false;
  bool sniffed_ = false;
  size_t max_ahead_;
  std::vector<uint8_t> buf_;  // bytes begin_..end_ are read from fd_, not yet returned
  size_t begin_ = 0, end_ = 0;
  uint64_t consumed_ = 0;
};

snd_pcm_t* open_pcm(const std::string& device, snd_pcm_stream_t stream, uint32_t rate_hz, unsigned latency_us) {
  snd_lib_error_set_handler(quiet_alsa);
  snd_pcm_t* pcm = nullptr;
  int err = snd_pcm_open(&pcm, device.c_str(), stream, 0);
  // ALSA says ENOENT both for a machine without a sound card and for a
  // device name it does not know; say which thing is missing.
  const bool capture = stream == SND_PCM_STREAM_CAPTURE;
  const std::string what = "alsa:" + device + ": cannot open the ALSA " + (capture ? "capture" : "playback") +
                           " device \"" + device + "\": ";
  if (err == -ENOENT || err == -ENODEV) {
    int card = -1;
    if (snd_card_next(&card) < 0 || card < 0)
      throw AudioError(what + "this machine has no sound card (" + snd_strerror(err) + ")");
    throw AudioError(what + "no device of that name (" + snd_strerror(err) + "; `" + (capture ? "arecord" : "aplay") +
                     " -L` lists them)");
  }
  if (err < 0) throw AudioError(what + snd_strerror(err));
  err = snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1, rate_hz, 1, latency_us);
  if (err < 0) {
    snd_pcm_close(pcm);
    throw AudioError("alsa:" + device + ": " + snd_strerror(err));
  }
  return pcm;
}

// Capture keeps a long buffer: the virtual clock follows the host clock,
// and a sound card that runs fast by 100 ppm gains 0.36 s an hour on it.
// Playback keeps 100 ms, enough for the scheduling jitter of the poll hook.
constexpr unsigned kCaptureBufferUs = 2000000;
constexpr unsigned kPlaybackBufferUs = 100000;

class AlsaSource : public SampleSource {
 public:
  AlsaSource(const std::string& device, uint32_t rate_hz)
      : pcm_(open_pcm(device, SND_PCM_STREAM_CAPTURE, rate_hz, kCaptureBufferUs)), rate_hz_(rate_hz) {
    // Capture runs from the start, so that the sample count can be the clock
    // before the first read.
    snd_pcm_start(pcm_);
  }
  ~AlsaSource() override { snd_pcm_close(pcm_); }
  size_t read(float* out, size_t count) override {
    buf_.resize(count);
    for (;;) {
      snd_pcm_sframes_t n = snd_pcm_readi(pcm_, buf_.data(), count);
      if (n == -EPIPE || n == -ESTRPIPE || n == -EINTR) {
        snd_pcm_recover(pcm_, int(n), 1);
        continue;
      }
      if (n < 0) return 0;
      for (snd_pcm_sframes_t i = 0; i < n; ++i) out[i] = float(buf_[size_t(i)]) / 32768.0f;
      consumed_ += uint64_t(n);
      return size_t(n);
    }
  }
  uint32_t rate_hz() const override { return rate_hz_; }
  std::optional<uint64_t> captured() override {
    snd_pcm_sframes_t waiting = snd_pcm_avail(pcm_);
    if (waiting < 0) {
      snd_pcm_recover(pcm_, int(waiting), 1);
      snd_pcm_start(pcm_);
      waiting = 0;
    }
    return consumed_ + uint64_t(waiting);
  }
  bool device_clock() const override { return true; }

 private:
  snd_pcm_t* pcm_;
  uint32_t rate_hz_;
  uint64_t consumed_ = 0;
  std::vector<int16_t> buf_;
};

class SndfileWriter : public SampleWriter {
 public:
  SndfileWriter(const std::string& path, uint32_t rate_hz) : path_(path), rate_hz_(rate_hz) {
    SF_INFO info{};
    info.samplerate = int(rate_hz);
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    std::string ext = path.size() > 5 ? path.substr(path.size() - 5) : path;
    if (ext == ".flac") info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    if (path.size() > 3 && path.substr(path.size() - 3) == ".au") info.format = SF_FORMAT_AU | SF_FORMAT_PCM_16;
    errno = 0;
    file_ = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file_) throw AudioError(open_failure(path));
    // Clip instead of wrapping when a float exceeds full scale.
    sf_command(file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  }
  ~SndfileWriter() override { close(); }
  void write(const float* samples, size_t count) override {
    if (file_ && sf_writef_float(file_, samples, sf_count_t(count)) != sf_count_t(count))
      throw AudioError(path_ + ": " + sf_strerror(file_));
  }
  void close() override {
    if (file_) sf_close(file_);
    file_ = nullptr;
  }
  uint32_t rate_hz() const override { return rate_hz_; }

 private:
  std::string path_;
  SNDFILE* file_ = nullptr;
  uint32_t rate_hz_;
};

class RawWriter : public SampleWriter {
 public:
  RawWriter(int fd, bool owned, uint32_t rate_hz, std::string name)
      : fd_(fd), owned_(owned), rate_hz_(rate_hz), name_(std::move(name)) {}
  ~RawWriter() override { close(); }
  void write(const float* samples, size_t count) override {
    if (fd_ < 0) return;
    buf_.resize(count * 2);
    for (size_t i = 0; i < count; ++i) {
      uint16_t v = uint16_t(to_s16(samples[i]));
      buf_[2 * i] = uint8_t(v);
      buf_[2 * i + 1] = uint8_t(v >> 8);
    }
    size_t done = 0;
    while (done < buf_.size()) {
      ssize_t n = ::write(fd_, buf_.data() + done, buf_.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        // Reported once: the end of the run writes nothing more to it.
        std::string why = name_ + ": " + std::strerror(errno);
        close();
        throw AudioError(why);
      }
      done += size_t(n);
    }
  }
  void close() override {
    if (owned_ && fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  uint32_t rate_hz() const override { return rate_hz_; }

 private:
  int fd_;
  bool owned_;
  uint32_t rate_hz_;
  std::string name_;
  std::vector<uint8_t> buf_;
};

class AlsaWriter : public SampleWriter {
 public:
  AlsaWriter(const std::string& device, uint32_t rate_hz)
      : pcm_(open_pcm(device, SND_PCM_STREAM_PLAYBACK, rate_hz, kPlaybackBufferUs)), rate_hz_(rate_hz) {}
  ~AlsaWriter() override { close(); }
  void write(const float* samples, size_t count) override {
    if (!pcm_) return;
    // The renderer hands over samples as the virtual clock reaches them,
    // a few at a time; 50 ms of silence ahead of them (at the start and
    // after an underrun) keeps the card from running dry between polls.
    if (refill_) {
      refill_ = false;
      std::vector<int16_t> silence(rate_hz_ / 20, 0);
      put(silence.data(), silence.size());
    }
    buf_.resize(count);
    for (size_t i = 0; i < count; ++i) buf_[i] = to_s16(samples[i]);
    put(buf_.data(), count);
  }
  void close() override {
    if (!pcm_) return;
    snd_pcm_drain(pcm_);
    snd_pcm_close(pcm_);
    pcm_ = nullptr;
  }
  uint32_t rate_hz() const override { return rate_hz_; }

 private:
  void put(const int16_t* data, size_t count) {
    size_t done = 0;
    while (done < count) {
      snd_pcm_sframes_t n = snd_pcm_writei(pcm_, data + done, count - done);
      if (n < 0) {
        if (snd_pcm_recover(pcm_, int(n), 1) < 0) return;
        refill_ = true;
        continue;
      }
      done += size_t(n);
    }
  }
  snd_pcm_t* pcm_;
  uint32_t rate_hz_;
  std::vector<int16_t> buf_;
  bool refill_ = true;
};

int open_fd(const std::string& path, int flags) {
  int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
  if (fd < 0) throw AudioError(path + ": " + std::strerror(errno));
  return fd;
}

}  // namespace

MemorySource::MemorySource(const float* samples, size_t count, uint32_t rate_hz)
    : samples_(samples), count_(count), rate_hz_(rate_hz) {}

size_t MemorySource::read(float* out, size_t count) {
  size_t n = std::min(count, count_ - next_);
  std::copy(samples_ + next_, samples_ + next_ + n, out);
  next_ += n;
  return n;
}

void MemoryWriter::write(const float* s, size_t count) { samples.insert(samples.end(), s, s + count); }

std::unique_ptr<SampleSource> open_source(const std::string& target, uint32_t raw_rate_hz) {
  if (target.empty()) throw AudioError("no receive input named");
  if (target == "-") return std::make_unique<RawSource>(0, false, raw_rate_hz, "standard input");
  if (starts_with(target, "raw:")) {
    std::string path = target.substr(4);
    return std::make_unique<RawSource>(open_fd(path, O_RDONLY), true, raw_rate_hz, path);
  }
  if (starts_with(target, "alsa:")) return std::make_unique<AlsaSource>(target.substr(5), raw_rate_hz);
  return std::make_unique<SndfileSource>(target);
}

std::unique_ptr<SampleWriter> open_writer(const std::string& target, uint32_t rate_hz) {
  if (target.empty() || target == "none") return nullptr;
  if (target == "-") return std::make_unique<RawWriter>(1, false, rate_hz, "standard output");
  if (starts_with(target, "raw:")) {
    std::string path = target.substr(4);
    return std::make_unique<RawWriter>(open_fd(path, O_WRONLY | O_CREAT | O_TRUNC), true, rate_hz, path);
  }
  if (starts_with(target, "alsa:")) return std::make_unique<AlsaWriter>(target.substr(5), rate_hz);
  return std::make_unique<SndfileWriter>(target, rate_hz);
}

void write_wav(const std::string& path, const float* samples, size_t count, uint32_t rate_hz) {
  SndfileWriter out(path, rate_hz);
  out.write(samples, count);
  out.close();
}

std::vector<float> read_all(const std::string& target, uint32_t& rate_hz, uint32_t raw_rate_hz) {
  auto source = open_source(target, raw_rate_hz);
  rate_hz = source->rate_hz();
  std::vector<float> all;
  float buf[4096];
  while (size_t n = source->read(buf, 4096)) all.insert(all.end(), buf, buf + n);
  return all;
}

}  // namespace pc::audio
