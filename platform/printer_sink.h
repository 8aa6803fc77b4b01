// Where INT 17h sends the bytes the programs print (a file, a device, a
// pipe to a command).
#pragma once

#include <cstdint>
#include <string>

namespace pc {

class PrinterSink {
 public:
  virtual ~PrinterSink() = default;
  // Prints one byte on printer `number` (0 = LPT1); returns the INT 17h
  // status byte (0x90: not busy, selected).
  virtual uint8_t print(int number, uint8_t byte) = 0;
  // The INT 17h status without printing (functions 01h and 02h).
  virtual uint8_t status(int number) { (void)number; return 0x90; }
  // Flushes and closes every target at the end of the run (a pipe's
  // command is waited for).
  virtual void close() {}
  // The first failure ("printer LPT1 (lp): cannot run lp: ..."), already
  // reported on standard error when it happened; empty while every byte
  // reached its target.
  virtual std::string failure() const { return ""; }
};

}  // namespace pc
