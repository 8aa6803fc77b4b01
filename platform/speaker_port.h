// Port 0x61 (8255 port B on the PC/XT, system control port B on the AT),
// the bits the speaker uses:
//   bit 0  timer channel 2 gate
//   bit 1  speaker data: the cone follows channel 2's output AND this bit
//   bit 4  (read) refresh toggle, flips every 15.085 us
//   bit 5  (read) timer channel 2 output
// Other written bits are kept and read back. The cone level goes to the
// signal sink at every change, at its exact virtual time.
#pragma once

#include <cstdint>

#include "platform/clock.h"
#include "platform/pc_ports.h"

namespace pc {

class PortBus;
class Pit8253;
class Scheduler;
class SignalSink;

// The port and its written bits are the programs' (pc_ports.h:
// kSpeakerPort, kSpeakerGate2, kSpeakerData); the read bits only the model
// needs.
namespace speaker {
inline constexpr uint8_t kRefresh = 0x10;
inline constexpr uint8_t kOut2 = 0x20;
// 18 timer clocks (15.085 us): the DRAM refresh period of channel 1.
inline constexpr VTime kRefreshUnits = 18 * kUnitsPerPitTick;
}  // namespace speaker

class SpeakerPort {
 public:
  SpeakerPort(Scheduler& scheduler, PortBus& bus, Pit8253& pit);
  SpeakerPort(const SpeakerPort&) = delete;
  SpeakerPort& operator=(const SpeakerPort&) = delete;

  void attach_sink(SignalSink* sink) { sink_ = sink; }
  // Cone position: 1 while channel 2's output and the data bit are both high.
  int level() const { return level_; }

  uint8_t read();
  void write(uint8_t value);

 private:
  uint8_t port_read(uint16_t) { return read(); }
  void port_write(uint16_t, uint8_t value) { write(value); }
  void update();

  Scheduler& scheduler_;
  Pit8253& pit_;
  SignalSink* sink_ = nullptr;
  uint8_t value_ = 0;
  int level_ = 0;
};

}  // namespace pc
