/*
 * Models port 0x61: a write sets the channel 2 gate and the data bit, and both writes and timer
 * output changes end in update(), which tells the sink the cone level only when it differs from
 * the last.
 */
#include "platform/speaker_port.h"

#include "platform/pit8253.h"
#include "platform/port_bus.h"
#include "platform/scheduler.h"
#include "platform/signal_sink.h"

namespace pc {

SpeakerPort::SpeakerPort(Scheduler& scheduler, PortBus& bus, Pit8253& pit) : scheduler_(scheduler), pit_(pit) {
  bus.add<SpeakerPort, &SpeakerPort::port_read, &SpeakerPort::port_write>(ports::kSpeakerPort, ports::kSpeakerPort,
                                                                           *this);
  pit_.on_out2_change([this](VTime, bool) { update(); });
  pit_.set_gate2(false);
}

uint8_t SpeakerPort::read() {
  uint8_t value = uint8_t(value_ & 0x0F);
  // The quotient is odd during timer clocks 18 to 35, 54 to 71 and so on.
  if ((scheduler_.now() / speaker::kRefreshUnits) & 1) value |= speaker::kRefresh;
  if (pit_.out2()) value |= speaker::kOut2;
  return value;
}

void SpeakerPort::write(uint8_t value) {
  // Stored first, because an output change caused by set_gate2 can call update(), which reads
  // value_.
  value_ = value;
  pit_.set_gate2(value & ports::kSpeakerGate2);
  update();
}

void SpeakerPort::update() {
  int level = (pit_.out2() && (value_ & ports::kSpeakerData)) ? 1 : 0;
  if (level == level_) return;
  level_ = level;
  if (sink_) sink_->speaker(scheduler_.now(), level);
}

}  // namespace pc
