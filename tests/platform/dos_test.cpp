/*
 * Exercises the DOS-style calls of the platform: stdio-like files, numbered handles, memory
 * blocks, the clock, console input and output, and program end. Each test first builds its own
 * fast-clock pc::Machine, because the pc:: calls take no machine argument and work on state the
 * machine provides. File tests write or read the same file from the host side in a temporary
 * directory, so a conversion on one side shows up on the other.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/dos.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "tests/platform/services_fixture.h"
#include "tests/support/run.h"

using namespace services_test;
using testsupport::read_file;
using testsupport::TempDir;
using testsupport::write_file;

// CR is dropped just before LF, so "lone\rCR\r\n" keeps its inner CR and loses the second one. The
// byte 0x1A ends the file, which hides everything after it.
TEST(DosFiles, TextModeReadsCrLfAsLfAndStopsAtCtrlZ) {
  pc::Machine m(fast_config());
  TempDir dir;
  write_file(dir.file("T.RCF"), "BAU 45\r\nLF only\nlone\rCR\r\n\x1Ahidden\r\n");
  pc::File* f = pc::fopen(dir.file("T.RCF").c_str(), "r");
  ASSERT_NE(f, nullptr);
  char line[64];
  std::vector<std::string> lines;
  while (pc::fgets(line, sizeof line, f)) lines.push_back(line);
  EXPECT_EQ(lines, (std::vector<std::string>{"BAU 45\n", "LF only\n", "lone\rCR\n"}));
  EXPECT_TRUE(pc::feof(f));
  EXPECT_EQ(pc::fgetc(f), EOF);
  pc::fclose(f);

  f = pc::fopen(dir.file("T.RCF").c_str(), "rb");
  char raw[8] = {};
  EXPECT_EQ(pc::fread(raw, 1, 8, f), 8u);
  // raw has no terminator: the 8 bytes are the six of "BAU 45" plus CR and LF, now unconverted.
  EXPECT_EQ(std::string(raw, 8), "BAU 45\r\n");
  pc::fclose(f);
}

TEST(DosFiles, TextModeWritesLfAsCrLfAndBinaryPassesEveryByte) {
  pc::Machine m(fast_config());
  TempDir dir;
  pc::File* f = pc::fopen(dir.file("OUT.TXT").c_str(), "w");
  ASSERT_NE(f, nullptr);
  pc::fputs("one\n", f);
  pc::fprintf(f, "%s %d\n", "two", 2);
  pc::fputc('\n', f);
  pc::fclose(f);
  EXPECT_EQ(read_file(dir.file("OUT.TXT")), "one\r\ntwo 2\r\n\r\n");

  f = pc::fopen(dir.file("OUT.BIN").c_str(), "wb");
  // The zero byte needs the explicit length 4 when the bytes are compared as a string.
  const char bytes[] = {'\n', '\r', 0x1A, 0};
  EXPECT_EQ(pc::fwrite(bytes, 1, 4, f), 4u);
  pc::fclose(f);
  EXPECT_EQ(read_file(dir.file("OUT.BIN")), std::string(bytes, 4));

  // Offset 2 holds 0x1A, which binary mode returns as data, moving the position to 3.
  f = pc::fopen(dir.file("OUT.BIN").c_str(), "r+b");
  ASSERT_EQ(pc::fseek(f, 2, SEEK_SET), 0);
  EXPECT_EQ(pc::fgetc(f), 0x1A);
  EXPECT_EQ(pc::ftell(f), 3);
  pc::fclose(f);
}

TEST(DosFiles, FailuresLeaveTheHostErrorText) {
  pc::Machine m(fast_config());
  TempDir dir;
  // Cleared first, so the text checked below comes from the failed open.
  errno = 0;
  EXPECT_EQ(pc::fopen(dir.file("MISSING.DAT").c_str(), "rb"), nullptr);
  EXPECT_STREQ(std::strerror(errno), "No such file or directory");
  EXPECT_EQ(pc::dos_open(dir.file("MISSING.DAT").c_str(), 0), -1);
  EXPECT_EQ(errno, ENOENT);
  // A zero length leaves the unopened handle 42 as the reason for the failure.
  EXPECT_EQ(pc::dos_read(42, nullptr, 0), -1);
  EXPECT_EQ(errno, EBADF);
  EXPECT_EQ(pc::dos_close(1), -1) << "the host's own descriptors are not DOS handles";
}

TEST(DosFiles, HandlesCreateWriteSeekReadAndClose) {
  pc::Machine m(fast_config());
  TempDir dir;
  std::string path = dir.file("PIC.WPC");
  int h = pc::dos_creat(path.c_str());
  // DOS keeps handles 0 to 4 for the standard devices, so files start at 5.
  ASSERT_GE(h, 5);
  EXPECT_EQ(pc::dos_write(h, "0123456789\n", 11), 11);
  EXPECT_EQ(pc::dos_seek(h, 4, SEEK_SET), 4);
  // Overwrites the digits 4 and 5 in place; the end stays at 11.
  EXPECT_EQ(pc::dos_write(h, "ab", 2), 2);
  EXPECT_EQ(pc::dos_seek(h, 0, SEEK_END), 11);
  EXPECT_EQ(pc::dos_close(h), 0);
  EXPECT_EQ(pc::dos_close(h), -1);

  h = pc::dos_open(path.c_str(), 0);
  char buf[16] = {};
  EXPECT_EQ(pc::dos_read(h, buf, sizeof buf), 11);
  EXPECT_EQ(std::string(buf, 11), "0123ab6789\n") << "handles are binary";
  EXPECT_EQ(pc::dos_read(h, buf, sizeof buf), 0);
  pc::dos_close(h);
}

TEST(DosMemory, SixtyFourKilobyteBlocksComeAndGo) {
  pc::Machine m(fast_config());
  // Sizes are in paragraphs of 16 bytes: 0x1000 of them make 64 KB.
  uint16_t a = pc::dos_alloc(0x1000);
  uint16_t b = pc::dos_alloc(0x1000);
  ASSERT_NE(a, 0);
  ASSERT_NE(b, 0);
  EXPECT_GE(std::abs(int(b) - int(a)), 0x1000) << "blocks do not overlap";
  uint8_t* pa = pc::far_ptr(a, 0);
  pa[0xFFFF] = 0x5A;
  // Segment a + 0xFFF with offset 0xF is a * 16 + 0xFFFF, the last byte of the block.
  EXPECT_EQ(pc::peekb(uint16_t(a + 0xFFF), 0xF), 0x5A);
  EXPECT_LE(uint32_t(b) + 0x1000, 0xA000u) << "below the video memory";
  pc::dos_free(a);
  EXPECT_EQ(pc::dos_alloc(0x1000), a) << "the freed block is used again";
  EXPECT_EQ(pc::dos_alloc(0xFFFF), 0) << "more than conventional memory";
  EXPECT_EQ(errno, ENOMEM);
}

TEST(DosClock, DateAndTimeFollowTheStartTimeAndVirtualTime) {
  pc::Machine m(fast_config());  // 2023-11-14 22:13:20, a Tuesday
  pc::DosDate d = pc::dos_get_date();
  EXPECT_EQ(d.year, 2023);
  EXPECT_EQ(d.month, 11);
  EXPECT_EQ(d.day, 14);
  EXPECT_EQ(d.weekday, 2);
  pc::DosTime t = pc::dos_get_time();
  EXPECT_EQ(t.hour, 22);
  EXPECT_EQ(t.minute, 13);
  EXPECT_EQ(t.second, 20);
  // 22:13:20 plus 100 seconds is 22:15:00; the extra 0.1 s keeps the check off the exact second
  // boundary.
  m.wait_for(pc::seconds_to_units(100.1));
  t = pc::dos_get_time();
  EXPECT_EQ(t.minute, 15);
  EXPECT_EQ(t.second, 0);
  // Drives count from A = 0, so 2 is C.
  EXPECT_EQ(pc::dos_current_drive(), 2);
}

TEST(DosConsole, GetchGivesExtendedKeysAsZeroThenScanCode) {
  pc::Machine m(fast_config());
  // The character byte is zero, so this one key takes two dos_getch calls.
  m.bios().push_key(0x3B00);  // F1
  m.bios().push_key(0x1E61);
  EXPECT_EQ(pc::dos_getch(), 0);
  EXPECT_EQ(pc::dos_getch(), 0x3B);
  EXPECT_EQ(pc::dos_getch(), 'a');
}

TEST(DosConsole, OutputGoesToTheScreenAtTheCursor) {
  pc::Machine m(fast_config());
  // INT 10h function 2 moves the cursor; 0x0300 is row 3, column 0.
  call(0x10, 0x0200, 0, 0, 0x0300);
  pc::dos_printf("line %d\nnext", 1);
  EXPECT_EQ(pc::peekb(0xB800, 3 * 160), 'l');
  EXPECT_EQ(pc::peekb(0xB800, 3 * 160 + 10), '1');
  EXPECT_EQ(pc::peekb(0xB800, 4 * 160), 'n') << "LF goes out as CR LF";
}

// Both calls leave by throwing pc::ProgramEnd; an empty exec_name tells a plain exit from a
// request to start another program.
TEST(DosEnd, ExitAndExecEndTheProgramThroughTheMain) {
  pc::Machine m(fast_config());
  try {
    pc::dos_exit(7);
  } catch (const pc::ProgramEnd& e) {
    EXPECT_EQ(e.code, 7);
    EXPECT_TRUE(e.exec_name.empty());
  }
  try {
    pc::dos_exec_menu("KELDAR");
  } catch (const pc::ProgramEnd& e) {
    EXPECT_EQ(e.exec_name, "KELDAR");
  }
}
