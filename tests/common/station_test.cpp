/*
 * Checks how a 32-byte station record is decoded, encoded and read from MODE.DAT, and how its port
 * and IRQ numbers become a slot, an interrupt vector and a mask. The Station tests work on plain
 * values and byte arrays. The ReadStation tests go through the file system, so they run in a
 * temporary directory with a machine alive during the call.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "common/station.h"
#include "platform/machine.h"
#include "tests/support/run.h"

namespace {

TEST(Station, ComSlotMasksThePortNumberWithThree) {
  // The slot is (port - 1) & 3, so numbers out of range wrap: 5 gives 4 & 3 = 0, 0 gives -1 & 3 =
  // 3.
  struct Case { int16_t port; int slot; } cases[] = {{1, 0}, {2, 1}, {4, 3}, {5, 0}, {0, 3}, {-1, 2}};
  for (const Case& c : cases) EXPECT_EQ(station_com_slot(c.port), c.slot) << "serial_port " << c.port;
}

TEST(Station, OnlyFourSelectsIrq4) {
  // IRQ 4 has vector 8 + 4 = 0x0C and mask 0xEF with bit 4 clear. The other values tried, even 7
  // and -4, fall back to IRQ 3: 0x0B and 0xF7.
  struct Case { int16_t irq; uint8_t vector, unmask; } cases[] = {
      {4, 0x0C, 0xEF}, {3, 0x0B, 0xF7}, {0, 0x0B, 0xF7}, {7, 0x0B, 0xF7}, {-4, 0x0B, 0xF7}};
  for (const Case& c : cases) {
    EXPECT_EQ(station_irq_vector(c.irq), c.vector) << "serial_irq " << c.irq;
    EXPECT_EQ(station_irq_unmask(c.irq), c.unmask) << "serial_irq " << c.irq;
  }
}

TEST(Station, DecodesLittleEndianSignedWordsAndKeepsReservedBytes) {
  uint8_t bytes[32];
  // The bytes differ from one another, so a swapped or lost one shows in the round trip. Bytes 0
  // and 1 are 1 and 8, hence 0x0801.
  for (int i = 0; i < 32; ++i) bytes[i] = uint8_t(i * 7 + 1);
  bytes[10] = 0xFF, bytes[11] = 0xFF;  // serial_port -1
  StationRecord r;
  station_decode(bytes, sizeof bytes, r);
  EXPECT_EQ(r.screen_mode, 0x0801);
  EXPECT_EQ(r.serial_port, -1);
  uint8_t again[32];
  station_encode(r, again);
  EXPECT_EQ(0, memcmp(bytes, again, 32));
}

// A short MODE.DAT is read into the program's static record: the bytes read
// replace their own bytes, down to half a word, and every byte the file does
// not reach keeps what the record held (zero in a fresh record).
TEST(Station, ShortRecordKeepsWhatTheRecordHeldBeyondTheFile) {
  // One whole word and the low half of the next: a held width of 0x1234 becomes 0x1240.
  const uint8_t bytes[3] = {0x13, 0x00, 0x40};
  StationRecord fresh;
  StationRecord held;
  held.screen_mode = 0x0101;
  held.screen_width = 0x1234;
  held.serial_port = 3;
  held.serial_irq = 7;
  held.reserved[15] = 0x5A;
  struct Case {
    const char* start;
    StationRecord record;
    int16_t width, serial_port, serial_irq;
    uint8_t last_reserved;
  } cases[] = {{"fresh", fresh, 0x40, 0, 0, 0}, {"held", held, 0x1240, 3, 7, 0x5A}};
  for (Case& c : cases) {
    station_decode(bytes, sizeof bytes, c.record);
    EXPECT_EQ(c.record.screen_mode, 0x13) << c.start;
    EXPECT_EQ(c.record.screen_width, c.width) << c.start;
    EXPECT_EQ(c.record.serial_port, c.serial_port) << c.start;
    EXPECT_EQ(c.record.serial_irq, c.serial_irq) << c.start;
    EXPECT_EQ(c.record.reserved[15], c.last_reserved) << c.start;
  }
}

class InDirectory : public ::testing::Test {
 protected:
  // Must stay before cwd_, which takes its path; members are destroyed in reverse, so cwd_ goes
  // before the directory does.
  testsupport::TempDir dir_;
  testsupport::ScopedCwd cwd_{dir_.path()};
};

using ReadStation = InDirectory;

TEST_F(ReadStation, MissingFileFailsWithErrno) {
  pc::Machine machine(pc::MachineConfig{});
  StationRecord r;
  errno = 0;
  EXPECT_EQ(read_station(r), -1);
  EXPECT_EQ(errno, ENOENT);
}

TEST_F(ReadStation, ReadsTheFirst32BytesOfALongerFile) {
  std::string bytes(40, '\0');
  bytes[10] = 2;   // serial_port
  bytes[14] = 4;   // serial_irq
  bytes[32] = 9;   // beyond the record
  testsupport::write_file("MODE.DAT", bytes);
  pc::Machine machine(pc::MachineConfig{});
  StationRecord r;
  ASSERT_EQ(read_station(r), 0);
  EXPECT_EQ(r.serial_port, 2);
  EXPECT_EQ(r.serial_irq, 4);
}

}  // namespace
