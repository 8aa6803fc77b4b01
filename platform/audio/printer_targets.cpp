#include "platform/audio/printer_targets.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace pc::audio {

namespace {

std::string lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Splits "lpt1=a,lpt2=b" at the commas that start a new "lptN=" item, so
// that a comma inside a command or path stays where it is.
std::vector<std::string> split_items(const std::string& target) {
  std::vector<std::string> items;
  size_t start = 0;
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

}  // namespace

std::vector<std::string> PrinterTargets::split_command(const std::string& command) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false, quoted = false;
  for (char c : command) {
    if (c == '"') {
      quoted = !quoted;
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
  for (int i = 0; i < 3; ++i) targets_[size_t(i)].where = "LPT" + std::to_string(i + 1) + ".PRN";
  if (target.empty()) return;
  for (const std::string& raw : split_items(target)) {
    std::string item = raw;
    int number = 0;
    if (item.size() >= 5 && lower(item.substr(0, 3)) == "lpt" && item[4] == '=') {
      if (item[3] < '1' || item[3] > '3') throw PrinterError("printer " + raw + ": only LPT1..LPT3 exist");
      number = item[3] - '1';
      item = item.substr(5);
    }
    Target& t = targets_[size_t(number)];
    if (item == "none") {
      t.kind = Kind::none;
    } else if (item.rfind("file:", 0) == 0) {
      t.kind = Kind::file, t.where = item.substr(5);
    } else if (item.rfind("device:", 0) == 0) {
      t.kind = Kind::device, t.where = item.substr(7);
    } else if (item.rfind("pipe:", 0) == 0) {
      t.kind = Kind::pipe, t.where = item.substr(5);
      if (split_command(t.where).empty()) throw PrinterError("printer " + raw + ": no command given");
    } else {
      t.kind = Kind::file, t.where = item;
    }
    if (t.kind != Kind::none && t.where.empty()) throw PrinterError("printer " + raw + ": no target given");
  }
}

PrinterTargets::~PrinterTargets() { close(); }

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
    int flags = O_WRONLY | O_NOCTTY | O_CLOEXEC | (t.kind == Kind::file ? O_CREAT | O_APPEND : 0);
    t.fd = ::open(t.where.c_str(), flags, 0644);
    if (t.fd < 0) fail(t, number, std::strerror(errno));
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
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t child = fork();
  if (child == 0) {
    dup2(fds[0], 0);
    execvp(argv[0], argv.data());
    int err = errno;
    ssize_t ignored = ::write(report[1], &err, sizeof err);
    (void)ignored;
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
  ssize_t n = ::read(report[0], &err, sizeof err);
  ::close(report[0]);
  if (n == sizeof err) {
    ::close(fds[1]);
    waitpid(child, nullptr, 0);
    fail(t, number, std::string("cannot run ") + argv[0] + ": " + std::strerror(err));
    return false;
  }
  t.fd = fds[1];
  t.child = child;
  return true;
}

void PrinterTargets::flush(Target& t, int number) {
  if (t.pending.empty()) return;
  // A pipe to a command that has ended must not kill us with SIGPIPE.
  struct sigaction ignore {}, old {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &old);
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
  sigaction(SIGPIPE, &old, nullptr);
  t.pending.clear();
}

uint8_t PrinterTargets::print(int number, uint8_t byte) {
  if (number < 0 || number > 2) return lpt::kIoError | lpt::kTimeOut;
  Target& t = targets_[size_t(number)];
  if (!open(t, number)) return lpt::kIoError | lpt::kTimeOut;
  t.pending.push_back(byte);
  if (t.pending.size() >= 512 || t.kind == Kind::device) flush(t, number);
  if (t.failed) return lpt::kIoError | lpt::kTimeOut;
  return lpt::kNotBusy | lpt::kSelected;
}

uint8_t PrinterTargets::status(int number) {
  if (number < 0 || number > 2) return lpt::kIoError | lpt::kTimeOut;
  const Target& t = targets_[size_t(number)];
  if (t.failed || t.kind == Kind::none) return lpt::kIoError | lpt::kTimeOut;
  return lpt::kNotBusy | lpt::kSelected;
}

void PrinterTargets::close() {
  for (int i = 0; i < 3; ++i) {
    Target& t = targets_[size_t(i)];
    if (t.fd < 0) continue;
    flush(t, i);
    // A full disk may show only now.
    if (::close(t.fd) < 0 && errno != EINTR) fail(t, i, std::strerror(errno));
    t.fd = -1;
    if (t.child > 0) {
      int status = 0;
      while (waitpid(t.child, &status, 0) < 0 && errno == EINTR) {
      }
      std::string command = split_command(t.where).front();
      if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
        fail(t, i, command + " ended with exit status " + std::to_string(WEXITSTATUS(status)));
      else if (WIFSIGNALED(status))
        fail(t, i, command + " was ended by signal " + strsignal(WTERMSIG(status)));
    }
    t.child = -1;
  }
}

}  // namespace pc::audio
