#include "platform/uart8250.h"

#include <cstdio>

#include "platform/port_bus.h"

namespace pc {

Uart8250::Uart8250(int com_index, Scheduler& scheduler, PortBus& bus, std::function<void()> irq_changed)
    : com_index_(com_index),
      base_(uart::kBase[com_index]),
      scheduler_(scheduler),
      irq_changed_(std::move(irq_changed)),
      lines_(std::make_shared<ConstantLines>()) {
  timer_ = scheduler_.add_timer([this] { bit_edge(); });
  bus.add<Uart8250, &Uart8250::port_read, &Uart8250::port_write>(base_, uint16_t(base_ + 7), *this);
}

void Uart8250::attach_lines(std::shared_ptr<LineModel> model) {
  lines_ = model ? std::move(model) : std::make_shared<ConstantLines>();
  msr_read_ = false;
}

uint8_t Uart8250::read(uint16_t offset) {
  switch (offset) {
    case uart::kThr:
      return (lcr_ & uart::kLcrDlab) ? dll_ : 0;  // nothing is ever received
    case uart::kIer:
      return (lcr_ & uart::kLcrDlab) ? dlm_ : ier_;
    case uart::kIir:
      // Reading the IIR while it reports THR empty clears that interrupt.
      if ((ier_ & uart::kIerThre) && thre_pending_) {
        thre_pending_ = false;
        update_irq();
        return uart::kIirThre;
      }
      return uart::kIirNone;
    case uart::kLcr:
      return lcr_;
    case uart::kMcr:
      return mcr_;
    case uart::kLsr: {
      uint8_t lsr = 0;
      if (!thr_full_) lsr |= uart::kLsrThre;
      if (!thr_full_ && !shifting_) lsr |= uart::kLsrTemt;
      return lsr;
    }
    case uart::kMsr: {
      uint8_t now_lines = uint8_t(lines_->lines(scheduler_.now(), mcr_) & 0xF0);
      uint8_t delta = 0;
      if (msr_read_) {
        uint8_t changed = uint8_t(now_lines ^ last_msr_lines_);
        if (changed & uart::kMsrCts) delta |= 0x01;
        if (changed & uart::kMsrDsr) delta |= 0x02;
        if ((last_msr_lines_ & uart::kMsrRi) && !(now_lines & uart::kMsrRi)) delta |= 0x04;
        if (changed & uart::kMsrDcd) delta |= 0x08;
      }
      last_msr_lines_ = now_lines;
      msr_read_ = true;
      return uint8_t(now_lines | delta);
    }
    default:
      return scratch_;
  }
}

void Uart8250::write(uint16_t offset, uint8_t value) {
  switch (offset) {
    case uart::kThr:
      if (lcr_ & uart::kLcrDlab) {
        if (dll_ != value) ++output_changes_;
        dll_ = value;
        latch_written();
        return;
      }
      thr_ = value;
      thr_full_ = true;
      thre_pending_ = false;
      update_irq();
      if (!shifting_) start_frame();
      return;
    case uart::kIer: {
      if (lcr_ & uart::kLcrDlab) {
        if (dlm_ != value) ++output_changes_;
        dlm_ = value;
        latch_written();
        return;
      }
      uint8_t old = ier_;
      ier_ = uint8_t(value & 0x0F);
      // Enabling the THR-empty interrupt while THR is empty raises it.
      if (!(old & uart::kIerThre) && (ier_ & uart::kIerThre) && !thr_full_) thre_pending_ = true;
      if ((ier_ & uart::kIerModemStatus) && !(warned_ & 1)) {
        warned_ |= 1;
        std::fprintf(stderr, "UART COM%d: the modem-status interrupt is not emulated\n", com_index_ + 1);
      }
      update_irq();
      return;
    }
    case uart::kIir:
      return;
    case uart::kLcr: {
      bool was_break = lcr_ & uart::kLcrBreak;
      lcr_ = value;
      if (was_break != bool(value & uart::kLcrBreak)) {
        ++output_changes_;
        emit_txd();
      }
      return;
    }
    case uart::kMcr:
      if ((mcr_ ^ value) & uart::kMcrDtr) ++output_changes_;
      mcr_ = uint8_t(value & 0x1F);
      if ((mcr_ & uart::kMcrLoop) && !(warned_ & 2)) {
        warned_ |= 2;
        std::fprintf(stderr, "UART COM%d: loopback mode is not emulated\n", com_index_ + 1);
      }
      if (sink_) sink_->mcr(com_index_, scheduler_.now(), mcr_);
      update_irq();
      return;
    case uart::kLsr:
    case uart::kMsr:
      return;
    default:
      scratch_ = value;
  }
}

namespace {
VTime brg_period(uint32_t divisor) { return VTime(divisor) * kUnitsPerUartClock; }
}  // namespace

uint32_t Uart8250::latch_divisor() const {
  uint32_t divisor = uint32_t(dll_) | (uint32_t(dlm_) << 8);
  return divisor == 0 ? 0x10000 : divisor;
}

void Uart8250::start_frame() {
  int data_bits = 5 + (lcr_ & 0x03);
  stop_ticks_ = (lcr_ & uart::kLcrStopBits) ? (data_bits == 5 ? 24 : 32) : 16;

  uint8_t byte = thr_;
  int n = 0;
  levels_[n++] = 0;
  int ones = 0;
  for (int i = 0; i < data_bits; ++i) {
    int bit = (byte >> i) & 1;
    ones += bit;
    levels_[n++] = uint8_t(bit);
  }
  if (lcr_ & uart::kLcrParity) {
    bool even = lcr_ & uart::kLcrEvenParity;
    int parity;
    if (lcr_ & uart::kLcrStickParity)
      parity = even ? 0 : 1;
    else
      parity = even ? (ones & 1) : !(ones & 1);
    levels_[n++] = uint8_t(parity);
  }
  frame_bits_ = n;

  thr_full_ = false;
  shifting_ = true;
  // Back to back, the frame starts at a reload, where the latch is loaded
  // anyway; from idle the count starts here.
  brg_origin_ = scheduler_.now();
  brg_origin_tick_ = 0;
  brg_divisor_ = latch_divisor();
  bit_pos_ = 0;
  ++frames_;
  set_data_level(levels_[0]);
  arm_next_edge();
  thre_pending_ = true;
  update_irq();
}

// Every event up to the present has run when a port is written, so the
// next bit boundary is not before the generator's origin; the clamp only
// keeps a late write from wrapping the count.
void Uart8250::arm_next_edge() {
  uint32_t tick = bit_pos_ < frame_bits_ ? uint32_t(16 * (bit_pos_ + 1)) : uint32_t(16 * frame_bits_ + stop_ticks_);
  uint32_t ahead = tick > brg_origin_tick_ ? tick - brg_origin_tick_ : 0;
  // Edges inside the frame change TxD only; the frame's end changes the
  // LSR (and may start the next frame and its interrupt).
  scheduler_.arm(timer_, brg_origin_ + VTime(ahead) * brg_period(brg_divisor_), bit_pos_ < frame_bits_);
}

// The period under way ends at the old count; the reload there takes the
// new latch value. A write exactly at a reload is taken by that reload. A
// value equal to the one the next reloads take changes nothing.
void Uart8250::latch_written() {
  if (!shifting_ || latch_divisor() == brg_divisor_) return;  // idle: the next frame loads it
  VTime now = scheduler_.now();
  if (now > brg_origin_) {
    VTime period = brg_period(brg_divisor_);
    VTime periods = (now - brg_origin_ + period - 1) / period;
    brg_origin_ += periods * period;
    brg_origin_tick_ += uint32_t(periods);
  }
  brg_divisor_ = latch_divisor();
  arm_next_edge();
}

// Runs at every bit boundary of the frame: positions 1 .. frame_bits_-1 are
// data and parity, frame_bits_ starts the stop bits, after them the frame
// ends.
void Uart8250::bit_edge() {
  ++bit_pos_;
  if (bit_pos_ < frame_bits_) {
    set_data_level(levels_[bit_pos_]);
    arm_next_edge();
    return;
  }
  if (bit_pos_ == frame_bits_) {
    set_data_level(1);
    arm_next_edge();
    return;
  }
  shifting_ = false;
  if (thr_full_) start_frame();
}

void Uart8250::set_data_level(int level) {
  data_level_ = level;
  emit_txd();
}

void Uart8250::emit_txd() {
  int level = (lcr_ & uart::kLcrBreak) ? 0 : data_level_;
  if (level == txd_) return;
  txd_ = level;
  if (sink_) sink_->txd(com_index_, scheduler_.now(), level);
}

void Uart8250::update_irq() {
  bool line = (ier_ & uart::kIerThre) && thre_pending_ && (mcr_ & uart::kMcrOut2);
  if (line == irq_line_) return;
  irq_line_ = line;
  if (irq_changed_) irq_changed_();
}

}  // namespace pc
