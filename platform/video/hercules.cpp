/*
 * Routes port reads and writes to the card's registers; a write to the index port picks, by its
 * low five bits, which of 32 CRT controller bytes the data port reaches.
 */
#include "platform/video/hercules.h"

namespace pc::herc {

uint8_t Hercules::in(uint16_t port) const {
  if (port == kCrtcIndex) return index_;
  if (port == kCrtcData) return crtc_[index_ & 0x1F];
  return 0xFF;  // mode control and configuration are write-only
}

void Hercules::out(uint16_t port, uint8_t value) {
  switch (port) {
    case kCrtcIndex: index_ = value; return;
    case kCrtcData: crtc_[index_ & 0x1F] = value; return;
    case kModeControl: mode_ = value; return;
    case kConfig: config_ = value; return;
    default: return;
  }
}

}  // namespace pc::herc
