// A real serial port as the interface and as PTT. Linux ptys have no modem
// lines, so this test binary serves TIOCMGET/TIOCMBIS/TIOCMBIC/TIOCMSET
// itself for one pty (its own ioctl wins over the C library's for the
// code linked into it) and passes every other call on.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <string>

#include "platform/audio/ptt.h"
#include "platform/audio/serial_lines.h"

namespace {
// Device number of the pty slave that gets emulated modem lines. Zero means no pty is emulated,
// and then every request goes to the C library.
dev_t g_fake_rdev = 0;
int g_modem_bits = 0;

// Compares the device number and not the descriptor, so a port the code under test opens for
// itself by path is recognised too. st_rdev has a meaning only for device files, hence the S_ISCHR
// check.
bool is_fake(int fd) {
  struct stat st {};
  return g_fake_rdev != 0 && fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == g_fake_rdev;
}
}  // namespace

extern "C" int ioctl(int fd, unsigned long request, ...) {
  va_list ap;
  va_start(ap, request);
  void* arg = va_arg(ap, void*);
  va_end(ap);
  if ((request == TIOCMGET || request == TIOCMSET || request == TIOCMBIS || request == TIOCMBIC) && is_fake(fd)) {
    int* bits = static_cast<int*>(arg);
    if (request == TIOCMGET) *bits = g_modem_bits;
    if (request == TIOCMSET) g_modem_bits = *bits;
    // TIOCMBIS and TIOCMBIC touch only the bits passed in: with TIOCM_CD set, TIOCMBIS of
    // TIOCM_DTR gives CD and DTR, and TIOCMBIC of TIOCM_DTR leaves CD alone.
    if (request == TIOCMBIS) g_modem_bits |= *bits;
    if (request == TIOCMBIC) g_modem_bits &= ~*bits;
    return 0;
  }
  using Real = int (*)(int, unsigned long, void*);
  // RTLD_NEXT looks for the next definition after this one. A plain call to ioctl here would come
  // back to this function and recurse.
  static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "ioctl"));
  return real(fd, request, arg);
}

namespace {

class FakeSerialPort : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[128];
    ASSERT_EQ(openpty(&master_, &slave_, name, nullptr, nullptr), 0);
    path_ = name;
    struct stat st {};
    fstat(slave_, &st);
    g_fake_rdev = st.st_rdev;
    g_modem_bits = 0;
  }
  void TearDown() override {
    // Cleared before the slave is closed, because the kernel may give the same device number to
    // the next pty, which would then seem to have modem lines.
    g_fake_rdev = 0;
    close(master_), close(slave_);
  }
  int master_ = -1, slave_ = -1;
  std::string path_;
};

TEST_F(FakeSerialPort, InterfaceLinesAreReadIntoTheMsrAndDtrRtsFollowTheMcr) {
  pc::audio::SerialLines port(path_);
  struct Case {
    int tiocm;
    uint8_t msr;
  };
  for (Case c : {Case{0, 0x00}, Case{TIOCM_CTS, 0x10}, Case{TIOCM_DSR, 0x20}, Case{TIOCM_RI, 0x40}, Case{TIOCM_CD, 0x80},
                 Case{TIOCM_CTS | TIOCM_DSR | TIOCM_RI | TIOCM_CD, 0xF0}}) {
    g_modem_bits = c.tiocm;
    // 0x08 raises neither DTR nor RTS, so this loop tests the input direction alone. The four
    // inputs land in the upper half of the MSR, and all together give 0xF0.
    EXPECT_EQ(port.lines(0, 0x08), c.msr) << std::hex << c.tiocm;
  }
  g_modem_bits = 0;
  port.lines(0, 0x09);  // DTR with OUT2
  EXPECT_EQ(g_modem_bits, TIOCM_DTR);
  port.lines(0, 0x0A);  // RTS
  EXPECT_EQ(g_modem_bits, TIOCM_RTS);
  port.lines(0, 0x0B);
  EXPECT_EQ(g_modem_bits, TIOCM_DTR | TIOCM_RTS);
}

TEST_F(FakeSerialPort, PttKeysDtrOrRtsAndReleasesIt) {
  for (std::string suffix : {"", ":rts"}) {
    int line = suffix.empty() ? TIOCM_DTR : TIOCM_RTS;
    // Carrier detect is set beforehand as a bit that keying must leave alone; the exact
    // comparisons below fail if anything but the chosen line changes.
    g_modem_bits = TIOCM_CD;
    {
      auto ptt = pc::audio::open_ptt("serial:" + path_ + suffix);
      EXPECT_EQ(g_modem_bits, TIOCM_CD) << "opened unkeyed";
      ptt->set(true, 0);
      EXPECT_EQ(g_modem_bits, TIOCM_CD | line);
      ptt->set(false, 1);
      EXPECT_EQ(g_modem_bits, TIOCM_CD);
      ptt->set(true, 2);
      pc::audio::ptt_emergency_release();
      EXPECT_EQ(g_modem_bits, TIOCM_CD) << "released by the emergency path";
      // Left keyed at the end of the scope, so that the destructor has a line to drop.
      ptt->set(true, 3);
    }
    EXPECT_EQ(g_modem_bits, TIOCM_CD) << "released when closed";
  }
}

// Uses no fixture, so g_fake_rdev is 0 and the modem requests for this pty reach the kernel.
TEST(SerialPort, WithoutModemLinesItIsRefusedByName) {
  int master, slave;
  char name[128];
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  try {
    pc::audio::SerialLines port(name);
    ADD_FAILURE() << "a pty has no modem lines";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
  }
  close(master), close(slave);
}

}  // namespace
