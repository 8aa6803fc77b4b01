// INT 16h keyboard services and the 15-key type-ahead buffer at
// 0040:001E..003D (head and tail are offsets in segment 0040; the buffer is
// full when advancing the tail would reach the head).
#include "platform/bios.h"
#include "platform/bios_impl.h"
#include "platform/frontend.h"
#include "platform/keyscript.h"

namespace pc {
namespace {

constexpr uint16_t kZeroFlag = 0x40;

uint16_t next_slot(uint16_t offset) {
  offset = uint16_t(offset + 2);
  return offset >= bda::kKeyBufferEnd ? bda::kKeyBufferStart : offset;
}

size_t slot_index(uint16_t offset) { return size_t((offset - bda::kKeyBufferStart) / 2) & 15; }

}  // namespace

bool Bios::Impl::keys_can_come() {
  FrontEnd* fe = machine.front_end();
  if (!fe || fe->supplies_keys()) return true;
  KeyScript* script = machine.key_script();
  return script && !script->finished();
}

void Bios::Impl::update_shift_byte() {
  uint8_t bits = uint8_t(held_bits | last_read_bits);
  // Bits 4..7 (lock states and insert) belong to the keyboard, not to us.
  set_bda8(bda::kShiftFlags, uint8_t((bda8(bda::kShiftFlags) & 0xF0) | (bits & 0x0F)));
}

uint16_t Bios::Impl::take_key() {
  uint16_t head = bda16(bda::kKeyHead);
  uint16_t word = bda16(head);
  last_read_bits = slot_bits[slot_index(head)];
  set_bda16(bda::kKeyHead, next_slot(head));
  update_shift_byte();
  for (auto& hook : key_taken) hook();
  return word;
}

void Bios::Impl::keyboard(const Regs& in, Regs& out) {
  switch (in.ah()) {
    case 0x00:
    case 0x10:
      while (buffer_empty()) {
        if (!keys_can_come()) {
          std::string where = machine.activity().empty() ? "" : " " + machine.activity();
          machine.end_run(3, "the program waits for a key" + where + ", and the key script has no more keys");
        }
        machine.idle();
      }
      out.ax = take_key();
      return;
    case 0x01:
    case 0x11:
      if (buffer_empty()) {
        machine.note_key_poll();
        machine.idle();
      }
      if (buffer_empty()) {
        out.flags |= kZeroFlag;
      } else {
        out.flags &= uint16_t(~kZeroFlag);
        out.ax = bda16(bda16(bda::kKeyHead));
        // A program that tests for a key and then reads the flags sees the
        // modifiers of the key being pressed.
        last_read_bits = slot_bits[slot_index(bda16(bda::kKeyHead))];
        update_shift_byte();
      }
      return;
    case 0x02:
      out.set_al(bda8(bda::kShiftFlags));
      return;
    case 0x12:
      out.set_al(bda8(bda::kShiftFlags));
      out.set_ah(0);
      return;
    case 0x05:
      out.set_al(machine.bios().push_key(in.cx) ? 0 : 1);
      return;
    default:
      return;
  }
}

bool Bios::push_key(uint16_t key_word, uint8_t shift_bits) {
  Impl& b = *impl_;
  uint16_t tail = b.bda16(bda::kKeyTail);
  uint16_t next = next_slot(tail);
  if (next == b.bda16(bda::kKeyHead)) return false;
  b.set_bda16(tail, key_word);
  b.slot_bits[slot_index(tail)] = shift_bits;
  b.set_bda16(bda::kKeyTail, next);
  b.update_shift_byte();
  return true;
}

size_t Bios::keys_buffered() const {
  int head = impl_->bda16(bda::kKeyHead), tail = impl_->bda16(bda::kKeyTail);
  int diff = tail - head;
  if (diff < 0) diff += bda::kKeyBufferEnd - bda::kKeyBufferStart;
  return size_t(diff / 2);
}

void Bios::set_shift_flags(uint8_t flags) {
  impl_->held_bits = flags;
  impl_->update_shift_byte();
}

uint8_t Bios::shift_flags() const { return impl_->bda8(bda::kShiftFlags); }

void Bios::add_key_taken_hook(std::function<void()> hook) { impl_->key_taken.push_back(std::move(hook)); }

}  // namespace pc
