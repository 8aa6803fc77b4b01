/*
 * Parses a printer list into targets for three ports and carries printed bytes to files, devices
 * or the standard input of commands. The constructor only parses; a target is opened by the first
 * byte that print() gets for it. Bytes collect in the target's pending buffer: flush() writes a
 * file's out with blocking writes, and hands devices and pipes to drain(), which stops when they
 * would block. pump() must be called between prints to keep waiting bytes moving. Errors meet in
 * fail(), and close() drains what is left and waits for commands within one time limit.
 */
#include "platform/audio/printer_targets.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <linux/close_range.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/printer_file.h"

namespace pc::audio {

namespace {

// The cast matters: std::tolower is undefined for a negative char, which a byte above 127 in a
// path may be.
std::string lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Splits "lpt1=a,lpt2=b" at the commas that start a new "lptN=" item, so
// that a comma inside a command or path stays where it is.
std::vector<std::string> split_items(const std::string& target) {
  std::vector<std::string> items;
  size_t start = 0;
  // The bound keeps target[i + 5] inside the string. Any digit splits here, so "a,lpt9=b" gives
  // "a" and "lpt9=b", and the constructor then rejects the second item.
  for (size_t i = 0; i + 5 < target.size(); ++i) {
    if (target[i] == ',' && lower(target.substr(i + 1, 3)) == "lpt" && std::isdigit(static_cast<unsigned char>(target[i + 4])) &&
        target[i + 5] == '=') {
      items.push_back(target.substr(start, i - start));
      start = i + 1;
    }
  }
  items.push_back(target.substr(start));
  return items;
}

// Steady time, so that setting the wall clock neither cuts short nor stretches the stall and close
// limits.
double host_seconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// A pipe whose command has ended fails the write with EPIPE; the SIGPIPE
// that comes with it is held back and taken here, so that it does not end
// the run (platform/stop.h).
ssize_t write_to_pipe(int fd, const uint8_t* bytes, size_t count) {
  sigset_t pipe_only, old;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_only, &old);
  ssize_t n = ::write(fd, bytes, count);
  // Saved before the signal calls, which may change errno; the caller tells a full pipe from a
  // broken one by it.
  int err = errno;
  if (n < 0 && err == EPIPE) {
    // A zero timeout: if no signal is pending, because SIGPIPE is ignored for instance, the call
    // returns at once.
    timespec now{};
    sigtimedwait(&pipe_only, nullptr, &now);
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  errno = err;
  return n;
}

}  // namespace

std::vector<std::string> PrinterTargets::split_command(const std::string& command) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false, quoted = false;
  for (char c : command) {
    if (c == '"') {
      quoted = !quoted;
      // A quote starts a word even when nothing follows inside it, so "" yields an empty word.
      // Quotes may also stand within a word: a" b"c becomes the single word a bc.
      in_word = true;
    } else if (!quoted && (c == ' ' || c == '\t')) {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (quoted) throw PrinterError("printer command " + command + ": unbalanced quote");
  if (in_word) words.push_back(word);
  return words;
}

PrinterTargets::PrinterTargets(const std::string& target) {
  // Defaults first: a port that the list does not name keeps its file.
  for (int i = 0; i < 3; ++i) targets_[size_t(i)].where = "LPT" + std::to_string(i + 1) + ".PRN";
  if (target.empty()) return;
  for (const std::string& raw : split_items(target)) {
    std::string item = raw;
    Target* slot = &station_;
    if (item.size() >= 5 && lower(item.substr(0, 3)) == "lpt" && item[4] == '=') {
      if (item[3] < '1' || item[3] > '3') throw PrinterError("printer " + raw + ": only LPT1..LPT3 exist");
      size_t number = size_t(item[3] - '1');
      named_[number] = true;
      slot = &targets_[number];
      item = item.substr(5);
    } else {
      station_pending_ = true;  // only the first item can lack lptN=: later commas belong to it
    }
    Target& t = *slot;
    if (item == "none") {
      t.kind = Kind::none;
    } else if (item.rfind("file:", 0) == 0) {
      t.kind = Kind::file, t.where = item.substr(5);
    } else if (item.rfind("device:", 0) == 0) {
      t.kind = Kind::device, t.where = item.substr(7);
    } else if (item.rfind("pipe:", 0) == 0) {
      t.kind = Kind::pipe, t.where = item.substr(5);
      // Splitting here also makes an unbalanced quote throw while the list is parsed, so the later
      // splits of the same text in open() and finish_child() cannot throw for it.
      if (split_command(t.where).empty()) throw PrinterError("printer " + raw + ": no command given");
    } else {
      t.kind = Kind::file, t.where = item;
    }
    if (t.kind != Kind::none && t.where.empty()) throw PrinterError("printer " + raw + ": no target given");
  }
}

PrinterTargets::~PrinterTargets() { close(); }

// Only a target's first failure is reported, and failure_ keeps the first one over all targets.
// Nothing clears failed again, so a target that could not be opened is not tried a second time.
void PrinterTargets::fail(Target& t, int number, const std::string& why) {
  if (t.failed) return;
  t.failed = true;
  std::string text = "printer LPT" + std::to_string(number + 1) + " (" + t.where + "): " + why;
  std::fprintf(stderr, "%s\n", text.c_str());
  if (failure_.empty()) failure_ = text;
}

bool PrinterTargets::open(Target& t, int number) {
  if (t.fd >= 0) return true;
  if (t.failed || t.kind == Kind::none) return false;
  if (t.kind == Kind::file || t.kind == Kind::device) {
    int flags = O_WRONLY | O_NOCTTY | O_CLOEXEC | (t.kind == Kind::file ? O_CREAT | O_APPEND : O_NONBLOCK);
    // Asked before the open, since O_CREAT may create the file and so change what there is to look
    // at.
    bool job_break = t.kind == Kind::file && FilePrinter::needs_job_break(t.where);
    t.fd = ::open(t.where.c_str(), flags, 0644);
    if (t.fd < 0) fail(t, number, std::strerror(errno));
    // Queued ahead of the job's first byte, which print() appends after open() returns.
    if (t.fd >= 0 && job_break) t.pending.push_back(FilePrinter::kFormFeed);
    return t.fd >= 0;
  }
  std::vector<std::string> words = split_command(t.where);
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) < 0) {
    fail(t, number, std::strerror(errno));
    return false;
  }
  // An exec failure in the child comes back through this pipe.
  int report[2];
  if (pipe2(report, O_CLOEXEC) < 0) {
    ::close(fds[0]), ::close(fds[1]);
    fail(t, number, std::strerror(errno));
    return false;
  }
  // The pointers lead into words, which must stay unchanged until the exec; execvp needs the
  // closing null.
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t child = fork();
  if (child == 0) {
    dup2(fds[0], 0);
    // The command gets standard input, output and error only: it may
    // outlive the run, and must not hold the program's files open.
    close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    execvp(argv[0], argv.data());
    int err = errno;
    ssize_t ignored = ::write(report[1], &err, sizeof err);
    (void)ignored;
    // Not exit(): that would run the parent's exit handlers and write out its buffered stdio
    // output a second time.
    _exit(127);
  }
  ::close(fds[0]);
  ::close(report[1]);
  if (child < 0) {
    ::close(fds[1]), ::close(report[0]);
    fail(t, number, std::strerror(errno));
    return false;
  }
  int err = 0;
  // Blocks until the exec is decided. A successful exec closes the child's report end, so the read
  // gives 0; a failed one delivers an errno. The parent must have closed its own copy of the write
  // end, or the end of file would never come.
  ssize_t n = ::read(report[0], &err, sizeof err);
  ::close(report[0]);
  if (n == sizeof err) {
    ::close(fds[1]);
    // The child is about to exit after its report, so this wait is short and leaves no zombie.
    waitpid(child, nullptr, 0);
    fail(t, number, std::string("cannot run ") + argv[0] + ": " + std::strerror(err));
    return false;
  }
  // Set on the write end only. The two ends have separate status flags, so the command still reads
  // a blocking standard input.
  fcntl(fds[1], F_SETFL, O_NONBLOCK);
  t.fd = fds[1];
  t.child = child;
  return true;
}

// Files are written to the end here and leave taken at 0; after an error the unwritten rest is
// dropped.
void PrinterTargets::flush(Target& t, int number) {
  if (t.kind != Kind::file) {
    drain(t, number);
    return;
  }
  size_t done = 0;
  while (done < t.pending.size()) {
    ssize_t n = ::write(t.fd, t.pending.data() + done, t.pending.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      fail(t, number, std::strerror(errno));
      break;
    }
    done += size_t(n);
  }
  t.pending.clear();
}

void PrinterTargets::drain(Target& t, int number) {
  bool progress = false;
  while (t.taken < t.pending.size()) {
    const uint8_t* from = t.pending.data() + t.taken;
    const size_t count = t.pending.size() - t.taken;
    ssize_t n = t.kind == Kind::pipe ? write_to_pipe(t.fd, from, count) : ::write(t.fd, from, count);
    if (n > 0) {
      t.taken += size_t(n);
      progress = true;
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      break;
    } else {
      // A write of 0 bytes counts as a failure too, otherwise this loop would spin on it.
      fail(t, number, n < 0 ? std::strerror(errno) : "takes no data");
      t.pending.clear();
      t.taken = 0;
      return;
    }
  }
  if (t.taken == t.pending.size()) {
    t.pending.clear();
    t.taken = 0;
  } else if (t.taken >= kMaxWaitingBytes / 4) {
    // Erasing moves all the waiting bytes down, so it is put off until 262144 written ones have
    // gathered. With at most 1048576 waiting, the buffer thus stays below 1.25 MiB.
    t.pending.erase(t.pending.begin(), t.pending.begin() + std::ptrdiff_t(t.taken));
    t.taken = 0;
  }
  const double now = host_seconds();
  if (progress || t.pending.empty()) {
    if (t.stall_reported) std::fprintf(stderr, "printer LPT%d (%s): taking data again\n", number + 1, t.where.c_str());
    t.stall_reported = false;
    t.stalled_since = -1;
    return;
  }
  // The stall is timed from the first drain without progress: if that is at 10.0 s, the first such
  // drain at 12.0 s or later reports it. A full buffer is reported without this delay.
  if (t.stalled_since < 0) t.stalled_since = now;
  const bool full = t.pending.size() - t.taken >= kMaxWaitingBytes;
  if (!t.stall_reported && (full || now - t.stalled_since >= kStallSeconds)) {
    t.stall_reported = true;
    std::fprintf(stderr, "printer LPT%d (%s): not taking data; %zu bytes wait%s\n", number + 1, t.where.c_str(),
                 t.pending.size() - t.taken, full ? ", and further bytes are refused" : "");
  }
}

// Files take part as well: this writes out their batches of fewer than 512 bytes.
void PrinterTargets::pump() {
  for (int i = 0; i < 3; ++i) {
    Target& t = targets_[size_t(i)];
    if (t.fd >= 0 && !t.pending.empty()) flush(t, i);
  }
}

PrinterTargets::Target& PrinterTargets::target(int number) {
  // Binds once and replaces the port's default file. status() comes through here too, so a mere
  // status query can claim the station's target. The number must already be checked to be 0..2.
  if (station_pending_ && !named_[size_t(number)]) {
    targets_[size_t(number)] = std::move(station_);
    named_[size_t(number)] = true;
    station_pending_ = false;
  }
  return targets_[size_t(number)];
}

uint8_t PrinterTargets::print(int number, uint8_t byte) {
  if (number < 0 || number > 2) return lpt::kIoError | lpt::kTimeOut;
  Target& t = target(number);
  if (!open(t, number)) return lpt::kIoError | lpt::kTimeOut;
  // A full buffer gets one more try at draining; if it is still full, the byte is not stored and
  // the caller may send it again.
  if (t.pending.size() - t.taken >= kMaxWaitingBytes) {
    drain(t, number);
    if (t.pending.size() - t.taken >= kMaxWaitingBytes) return lpt::kSelected | lpt::kTimeOut;
  }
  t.pending.push_back(byte);
  // Files and pipes are written in batches of 512 bytes, a device at every byte. An error returned
  // below may therefore concern earlier bytes that were already answered as printed.
  if (t.pending.size() - t.taken >= 512 || t.kind == Kind::device) flush(t, number);
  if (t.failed) return lpt::kIoError | lpt::kTimeOut;
  return lpt::kNotBusy | lpt::kSelected;
}

// Does not open the target, so one that cannot be opened still answers ready until the first byte
// is printed.
uint8_t PrinterTargets::status(int number) {
  if (number < 0 || number > 2) return lpt::kIoError | lpt::kTimeOut;
  const Target& t = target(number);
  if (t.failed || t.kind == Kind::none) return lpt::kIoError | lpt::kTimeOut;
  return lpt::kNotBusy | lpt::kSelected;
}

// The pipe must be closed before this call: a command that reads to the end of its input would
// otherwise not end. The status is checked before the deadline, so a command that has already
// ended is still reaped when no time is left.
void PrinterTargets::finish_child(Target& t, int number, double deadline) {
  for (;;) {
    int status = 0;
    pid_t done = waitpid(t.child, &status, WNOHANG);
    if (done == t.child) {
      std::string command = split_command(t.where).front();
      if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
        fail(t, number, command + " ended with exit status " + std::to_string(WEXITSTATUS(status)));
      else if (WIFSIGNALED(status))
        fail(t, number, command + " was ended by signal " + strsignal(WTERMSIG(status)));
      break;
    }
    if (done < 0 && errno != EINTR) break;
    if (host_seconds() >= deadline) {
      std::fprintf(stderr, "printer LPT%d (%s): the command is still running; left to finish on its own\n", number + 1,
                   t.where.c_str());
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  t.child = -1;
}

void PrinterTargets::close() {
  // One deadline serves all three ports, for draining and for waiting on commands: if LPT1 takes
  // 1.5 s of the 2, half a second is left for the rest.
  const double deadline = host_seconds() + kCloseSeconds;
  for (int i = 0; i < 3; ++i) {
    Target& t = targets_[size_t(i)];
    // Skips targets that were never opened or are closed already, so the destructor may call
    // close() again after the owner did.
    if (t.fd < 0) continue;
    flush(t, i);
    while (!t.pending.empty() && !t.failed && host_seconds() < deadline) {
      pollfd p{t.fd, POLLOUT, 0};
      // Waits at most 20 ms at a time, so that the deadline is looked at again even when the
      // printer takes nothing.
      poll(&p, 1, 20);
      drain(t, i);
    }
    if (!t.pending.empty())
      fail(t, i, std::to_string(t.pending.size() - t.taken) + " bytes were not taken by the end of the run");
    t.pending.clear();
    t.taken = 0;
    // A full disk may show only now.
    if (::close(t.fd) < 0 && errno != EINTR) fail(t, i, std::strerror(errno));
    t.fd = -1;
    if (t.child > 0) finish_child(t, i, deadline);
  }
}

}  // namespace pc::audio
