// Sample streams as the receive tick stores them: ten samples per bit, the
// 4-bit level in the low nibble and the comparator on bit 7, built for a
// given receive polarity mask so that the decoder sees the intended levels.
#pragma once

#include <cstdint>
#include <vector>

namespace teletermtest {

inline constexpr uint8_t kMarkLevel = 15;
inline constexpr uint8_t kSpaceLevel = 0;
inline constexpr uint8_t kUndecidedLevel = 7;

class SampleStream {
 public:
  explicit SampleStream(uint16_t polarity_mask = 0) : mask_(polarity_mask) {}

  // One sample whose decoded level (after the polarity mask) is `level`.
  SampleStream& level(uint8_t level, int count = 1) {
    uint8_t raw = uint8_t((level & 0x0F) | (level > 7 ? 0x80 : 0x00));
    for (int i = 0; i < count; ++i) samples_.push_back(uint8_t(raw ^ mask_));
    return *this;
  }
  SampleStream& mark(int count = 1) { return level(kMarkLevel, count); }
  SampleStream& space(int count = 1) { return level(kSpaceLevel, count); }
  SampleStream& bit(int value, int samples = 10) { return value ? mark(samples) : space(samples); }

  // Start bit, data bits (Baudot: code bit 4 first; ASCII: bit 0 first),
  // stop bit of 1.5 bits.
  SampleStream& baudot(uint8_t code, int stop_value = 1) {
    bit(0);
    for (int b = 4; b >= 0; --b) bit((code >> b) & 1);
    return bit(stop_value, 15);
  }
  SampleStream& ascii(uint8_t code, int data_bits, int stop_value = 1) {
    bit(0);
    for (int b = 0; b < data_bits; ++b) bit((code >> b) & 1);
    return bit(stop_value, 15);
  }

  const std::vector<uint8_t>& samples() const { return samples_; }
  size_t size() const { return samples_.size(); }

 private:
  uint16_t mask_;
  std::vector<uint8_t> samples_;
};

}  // namespace teletermtest
