// National 8250 / 16450 UART, one per COM port. Registers at base + n:
//   0  THR (write) / RBR (read); divisor latch low byte while LCR bit 7 set
//   1  IER: bit 0 received data, 1 THR empty, 2 line status, 3 modem status;
//      divisor latch high byte while LCR bit 7 set
//   2  IIR (read): bit 0 = 1 no interrupt pending; 0x02 THR empty
//   3  LCR: bits 1..0 word length 5..8, bit 2 stop bits (1; 1.5 at 5 bits,
//      else 2), bit 3 parity on, bit 4 even, bit 5 stick, bit 6 break,
//      bit 7 divisor latch access (DLAB)
//   4  MCR: bit 0 DTR, 1 RTS, 2 OUT1, 3 OUT2 (on the PC: gates INTR to the
//      PIC), 4 loopback
//   5  LSR: bit 0 data ready, bit 5 THR empty, bit 6 transmitter empty
//   6  MSR: bits 4..7 CTS, DSR, RI, DCD from the line model; bits 0..3 their
//      changes since the last read (bit 2: RI went from on to off)
//   7  scratch
// Transmit timing: the UART clock is 1.8432 MHz. The baud-rate generator is
// a counter on that clock, reloaded from the divisor latch at each terminal
// count; its output is the 16x clock, and the transmitter shifts one bit per
// 16 of its periods. A divisor written while a frame is under way therefore
// counts from the end of the generator period in progress, within the
// current bit. A byte written to THR while the shift register is idle moves
// there at once and THR is empty again; the generator starts its count with
// that frame. Each frame (start bit, data LSB first, parity, stop bits, as
// the LCR says when the frame starts) ends at its exact virtual time and
// takes the next byte from THR. Every TxD level change goes to the signal
// sink at its time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/clock.h"
#include "platform/line_model.h"
#include "platform/pc_ports.h"
#include "platform/scheduler.h"
#include "platform/signal_sink.h"

namespace pc {

class PortBus;

namespace uart {
inline constexpr uint16_t kBase[4] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
inline constexpr int kIrq[4] = {4, 3, 4, 3};

// The registers and bits the programs program too are theirs (pc_ports.h);
// the rest only the model needs.
using ports::kThr;
using ports::kIer;
using ports::kLcr;
using ports::kMcr;
using ports::kMsr;
using ports::kLcrDlab;
using ports::kMcrDtr;
using ports::kMcrRts;
using ports::kMcrOut2;
using ports::kMsrCts;
using ports::kMsrDsr;
using ports::kMsrRi;
using ports::kMsrDcd;
inline constexpr uint16_t kIir = 2;
inline constexpr uint16_t kLsr = 5;
inline constexpr uint16_t kScratch = 7;

inline constexpr uint8_t kIerThre = 0x02;
inline constexpr uint8_t kIerModemStatus = 0x08;
inline constexpr uint8_t kIirNone = 0x01;
inline constexpr uint8_t kIirThre = 0x02;
inline constexpr uint8_t kLcrStopBits = 0x04;
inline constexpr uint8_t kLcrParity = 0x08;
inline constexpr uint8_t kLcrEvenParity = 0x10;
inline constexpr uint8_t kLcrStickParity = 0x20;
inline constexpr uint8_t kLcrBreak = 0x40;
inline constexpr uint8_t kMcrLoop = 0x10;
inline constexpr uint8_t kLsrThre = 0x20;
inline constexpr uint8_t kLsrTemt = 0x40;
// Lines of an interface at rest: CTS and DSR on (the paddle contacts are
// active low, so released), RI and DCD off (no signal).
inline constexpr uint8_t kIdleLines = kMsrCts | kMsrDsr;
}  // namespace uart

// Modem-status lines that never change.
class ConstantLines : public LineModel {
 public:
  explicit ConstantLines(uint8_t msr_bits = uart::kIdleLines) : bits_(msr_bits) {}
  uint8_t lines(VTime, uint8_t) override { return bits_; }

 private:
  uint8_t bits_;
};

class Uart8250 {
 public:
  // `irq_changed` is called whenever the interrupt output (INTR gated by
  // OUT2) changes level.
  Uart8250(int com_index, Scheduler& scheduler, PortBus& bus, std::function<void()> irq_changed);
  Uart8250(const Uart8250&) = delete;
  Uart8250& operator=(const Uart8250&) = delete;

  int com_index() const { return com_index_; }
  uint16_t base() const { return base_; }
  void attach_lines(std::shared_ptr<LineModel> model);
  void attach_sink(SignalSink* sink) { sink_ = sink; }

  bool irq_output() const { return irq_line_; }
  uint16_t divisor() const { return uint16_t(dll_ | (dlm_ << 8)); }
  uint8_t lcr() const { return lcr_; }
  uint8_t mcr() const { return mcr_; }
  uint8_t ier() const { return ier_; }
  int txd() const { return txd_; }
  bool transmitting() const { return shifting_; }
  uint64_t frames_started() const { return frames_; }
  // Changes of what the line output carries: the divisor (the tone), the
  // break bit and DTR (the transmitter keying). A batch run is still
  // sending while this count moves.
  uint64_t output_changes() const { return output_changes_; }

  uint8_t read(uint16_t offset);
  void write(uint16_t offset, uint8_t value);

 private:
  uint8_t port_read(uint16_t port) { return read(uint16_t(port - base_)); }
  void port_write(uint16_t port, uint8_t value) { write(uint16_t(port - base_), value); }
  void start_frame();
  void bit_edge();
  void set_data_level(int level);
  void emit_txd();
  void update_irq();
  void arm_next_edge();
  void latch_written();
  uint32_t latch_divisor() const;

  int com_index_;
  uint16_t base_;
  Scheduler& scheduler_;
  std::function<void()> irq_changed_;
  std::shared_ptr<LineModel> lines_;
  SignalSink* sink_ = nullptr;
  Scheduler::TimerId timer_;

  uint8_t dll_ = 0x0C, dlm_ = 0;  // 9600 bit/s
  uint8_t ier_ = 0, lcr_ = 0x03, mcr_ = 0, scratch_ = 0;
  uint64_t output_changes_ = 0;
  uint8_t thr_ = 0;
  bool thr_full_ = false;
  bool thre_pending_ = false;
  bool irq_line_ = false;
  uint8_t last_msr_lines_ = 0;
  bool msr_read_ = false;

  // Frame being shifted out, fixed when it starts. Positions are counted in
  // 16x clock periods from the frame start: bit k starts at 16 k, the stop
  // bits end at 16 x frame_bits_ + stop_ticks_.
  bool shifting_ = false;
  int stop_ticks_ = 16;
  int frame_bits_ = 0;  // start + data + parity; the stop bits follow
  int bit_pos_ = 0;
  uint8_t levels_[10] = {};
  // Generator: from the reload at brg_origin_ (16x period number
  // brg_origin_tick_ of the frame) on, periods of brg_divisor_ UART clocks.
  VTime brg_origin_ = 0;
  uint32_t brg_origin_tick_ = 0;
  uint32_t brg_divisor_ = 12;
  int data_level_ = 1;
  int txd_ = 1;
  uint64_t frames_ = 0;
  unsigned warned_ = 0;
};

}  // namespace pc
