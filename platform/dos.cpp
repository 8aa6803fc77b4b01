/*
 * Carries DOS-style calls over to the host and the emulated BIOS. File calls translate a DOS
 * handle to a host descriptor through one table, memory calls keep a sorted list of paragraph
 * blocks, and the clock derives time from the BIOS tick count. Console input and output go through
 * BIOS interrupts 16h and 10h, so they share the keyboard buffer and cursor with programs that
 * call the BIOS directly. Failed file calls return -1 and leave the reason in errno.
 */
#include "platform/dos.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

#include "platform/bios.h"
#include "platform/machine.h"

namespace pc {
namespace {

// Handles 0..4 are stdin, stdout, stderr, aux and prn under DOS.
constexpr int kFirstHandle = 5;
constexpr int kMaxHandles = 255;
// Conventional memory the allocator hands out: above the vectors, the BIOS
// and DOS areas and the program image, below the video memory at A000.
constexpr uint32_t kArenaStart = 0x1000;
// The arena is 0x9000 paragraphs, or 576 KiB.
constexpr uint32_t kArenaEnd = 0xA000;

}  // namespace

struct Dos::Impl {
  // Entry i belongs to DOS handle i + 5. Closed entries stay in place as -1 so that the other
  // handles keep their numbers.
  std::vector<int> host_fds;  // -1: free
  struct Block {
    uint32_t segment, paragraphs;
  };
  std::vector<Block> blocks;  // sorted by segment
  uint32_t days = 0;          // midnights counted so far
  int pending_scan = -1;      // second byte of an extended key for getch
  bool console_stdout = false;
  bool console_stderr = false;
};

Dos::Dos(Machine& machine) : machine_(machine), impl_(std::make_unique<Impl>()) {}
Dos::~Dos() {
  for (int fd : impl_->host_fds)
    if (fd >= 0) ::close(fd);
}

// Returns null for the standard handles 0..4, numbers past the table and closed entries; callers
// turn that into EBADF.
static int* slot(std::vector<int>& fds, int handle) {
  int i = handle - kFirstHandle;
  if (i < 0 || i >= int(fds.size()) || fds[size_t(i)] < 0) return nullptr;
  return &fds[size_t(i)];
}

// Takes ownership of the descriptor: it is either stored or closed. A negative one passes straight
// through, leaving errno as the host's open set it. The lowest free handle is reused first.
static int add_handle(std::vector<int>& fds, int fd) {
  if (fd < 0) return -1;
  for (size_t i = 0; i < fds.size(); ++i)
    if (fds[i] < 0) {
      fds[i] = fd;
      return int(i) + kFirstHandle;
    }
  if (fds.size() >= kMaxHandles - kFirstHandle) {
    ::close(fd);
    // Set after the close, which could change errno itself.
    errno = EMFILE;
    return -1;
  }
  fds.push_back(fd);
  return int(fds.size()) - 1 + kFirstHandle;
}

int Dos::open(const char* path, int access) {
  static const int kFlags[3] = {O_RDONLY, O_WRONLY, O_RDWR};
  if (access < 0 || access > 2) {
    errno = EINVAL;
    return -1;
  }
  return add_handle(impl_->host_fds, ::open(path, kFlags[access] | O_CLOEXEC));
}

int Dos::creat(const char* path) {
  return add_handle(impl_->host_fds, ::open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
}

int Dos::read(int handle, void* buf, unsigned count) {
  int* fd = slot(impl_->host_fds, handle);
  if (!fd) {
    errno = EBADF;
    return -1;
  }
  ssize_t n;
  do n = ::read(*fd, buf, count);
  while (n < 0 && errno == EINTR);
  return int(n);
}

int Dos::write(int handle, const void* buf, unsigned count) {
  int* fd = slot(impl_->host_fds, handle);
  if (!fd) {
    errno = EBADF;
    return -1;
  }
  const char* p = static_cast<const char*>(buf);
  unsigned done = 0;
  // The host may accept only part of the data, so the rest is offered again. If an error follows
  // some progress, the count written so far is returned instead of -1.
  while (done < count) {
    ssize_t n = ::write(*fd, p + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return done ? int(done) : -1;
    }
    done += unsigned(n);
  }
  return int(done);
}

long Dos::seek(int handle, long offset, int whence) {
  int* fd = slot(impl_->host_fds, handle);
  if (!fd) {
    errno = EBADF;
    return -1;
  }
  return long(::lseek(*fd, off_t(offset), whence));
}

int Dos::close(int handle) {
  int* fd = slot(impl_->host_fds, handle);
  if (!fd) {
    errno = EBADF;
    return -1;
  }
  int rc = ::close(*fd);
  *fd = -1;
  return rc;
}

uint16_t Dos::alloc(uint16_t paragraphs) {
  // An empty block would share its segment with the next one, and free finds blocks by segment
  // alone.
  if (paragraphs == 0) paragraphs = 1;
  uint32_t start = kArenaStart;
  auto& blocks = impl_->blocks;
  // First fit: each pass tests the gap before block i, and the last pass tests the gap up to the
  // arena's end. If the only block is 0x10 paragraphs at 0x1000, a request for 0x20 gets 0x1010.
  // Inserting at i keeps the list sorted.
  for (size_t i = 0; i <= blocks.size(); ++i) {
    uint32_t end = i < blocks.size() ? blocks[i].segment : kArenaEnd;
    if (end - start >= paragraphs) {
      blocks.insert(blocks.begin() + long(i), Impl::Block{start, paragraphs});
      return uint16_t(start);
    }
    if (i < blocks.size()) start = blocks[i].segment + blocks[i].paragraphs;
  }
  errno = ENOMEM;
  return 0;
}

void Dos::free(uint16_t segment) {
  auto& blocks = impl_->blocks;
  for (size_t i = 0; i < blocks.size(); ++i)
    if (blocks[i].segment == segment) {
      blocks.erase(blocks.begin() + long(i));
      return;
    }
}

uint32_t Dos::largest_free() const {
  uint32_t start = kArenaStart, best = 0;
  const auto& blocks = impl_->blocks;
  for (size_t i = 0; i <= blocks.size(); ++i) {
    uint32_t end = i < blocks.size() ? blocks[i].segment : kArenaEnd;
    if (end - start > best) best = end - start;
    if (i < blocks.size()) start = blocks[i].segment + blocks[i].paragraphs;
  }
  return best;
}

// Ticks counted since reset, over midnights (each day has 0x1800B0 ticks).
static int64_t ticks_since_start(Machine& machine, uint32_t& days) {
  uint8_t* midnight = machine.ram(0x400u + bda::kMidnight);
  // The BIOS midnight count is consumed here: it is added to the running total and then zeroed so
  // that no midnight is counted twice.
  days += *midnight;
  *midnight = 0;
  const uint8_t* t = machine.ram(0x400u + bda::kTicks);
  uint32_t ticks = uint32_t(t[0]) | uint32_t(t[1]) << 8 | uint32_t(t[2]) << 16 | uint32_t(t[3]) << 24;
  return int64_t(days) * bda::kTicksPerDay + int64_t(ticks) - int64_t(machine.bios().start_ticks());
}

int64_t Dos::local_seconds() {
  int64_t ticks = ticks_since_start(machine_, impl_->days);
  // Floor division: a program may set the tick count back before the start.
  int64_t scaled = ticks * 65536;
  // A tick is 65536 PIT clocks, so 18 ticks give 0 seconds and 19 give 1. One tick before the
  // start gives -1, where plain division would give 0.
  int64_t seconds = scaled >= 0 ? scaled / int64_t(kPitHz) : -((-scaled + int64_t(kPitHz) - 1) / int64_t(kPitHz));
  return machine_.bios().start_local_seconds() + seconds;
}

uint8_t Dos::hundredths() {
  int64_t ticks = ticks_since_start(machine_, impl_->days);
  int64_t h = ticks * 65536 * 100 / int64_t(kPitHz) % 100;
  // A negative remainder is moved up into 0..99: one tick before the start gives -5, returned as
  // 95, which fits the floored second.
  return uint8_t(h < 0 ? h + 100 : h);
}

int Dos::getch() {
  if (impl_->pending_scan >= 0) {
    int scan = impl_->pending_scan;
    impl_->pending_scan = -1;
    return scan;
  }
  Regs in, out;
  in.ax = 0x0000;
  machine_.bios().interrupt(0x16, in, out);
  // F1 arrives as 3B00h: this call returns 0 and the next returns 3Bh without asking the BIOS.
  if (out.al() == 0) impl_->pending_scan = out.ah();
  return out.al();
}

void Dos::console_write(const char* text, size_t length) {
  Bios& bios = machine_.bios();
  for (size_t i = 0; i < length; ++i) {
    Regs in, out;
    uint8_t c = uint8_t(text[i]);
    // Standard output is a text-mode stream: LF goes out as CR LF.
    if (c == '\n') {
      in.ax = 0x0E0D;
      bios.interrupt(0x10, in, out);
    }
    in.ax = uint16_t(0x0E00 | c);
    bios.interrupt(0x10, in, out);
  }
  if (impl_->console_stdout) {
    FILE* host = impl_->console_stderr ? stderr : stdout;
    // The host copy gets the original bytes, without the added CR. Flushing on each call makes it
    // appear at once.
    std::fwrite(text, 1, length, host);
    std::fflush(host);
  }
}

void Dos::set_console_to_stdout(bool on) { impl_->console_stdout = on; }
void Dos::set_console_to_stderr(bool on) { impl_->console_stderr = on; }
bool Dos::console_on_stderr() const { return impl_->console_stderr; }

}  // namespace pc
