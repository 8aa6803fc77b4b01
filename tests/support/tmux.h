// A program in a detached 80 x 25 pane on a tmux server of the test's own,
// as a user runs it in a terminal; the test waits for what the screen shows
// (a loaded machine may take seconds to draw it), never for a fixed time.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/run.h"

namespace testsupport {

class TmuxPane {
 public:
  // `name` names the server (with the test's pid) and the session.
  explicit TmuxPane(std::string name) : session_(std::move(name)) {
    socket_ = "rs-" + session_ + "-" + std::to_string(getpid());
  }
  ~TmuxPane() { run(tmux("kill-server")); }
  TmuxPane(const TmuxPane&) = delete;
  TmuxPane& operator=(const TmuxPane&) = delete;

  static bool available() { return run("tmux -V").exit_code == 0; }

  // Starts the shell command `command` in the pane, in `dir`, with UTF-8
  // and TERM=tmux-256color. It is quoted whole, so that "$?" in it is the
  // pane's exit code and not the one of the shell that starts tmux.
  bool start(const std::filesystem::path& dir, const std::string& command) const {
    std::string line = "cd '" + dir.string() + "' && export LANG=C.UTF-8 TERM=tmux-256color && " + command;
    std::string quoted = "'";
    for (char c : line) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    quoted += "'";
    return run(tmux("-f /dev/null new-session -d -s " + session_ + " -x 80 -y 25 " + quoted)).exit_code == 0;
  }

  std::string tmux(const std::string& args) const { return "tmux -L " + socket_ + " " + args; }
  // The screen as text; `flags` "-e" adds the colours as escape sequences.
  std::string screen(const std::string& flags = "") const {
    return run(tmux("capture-pane -p " + flags + " -t " + session_)).output;
  }
  std::vector<std::string> rows() const {
    std::istringstream in(screen());
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  void keys(const std::string& names) const { run(tmux("send-keys -t " + session_ + " " + names)); }
  // The pid of the program the pane's shell runs.
  std::string program_pid() const {
    std::string shell = run(tmux("list-panes -t " + session_ + " -F '#{pane_pid}'")).output;
    shell.erase(shell.find_last_not_of("\n") + 1);
    std::string pid = read_file("/proc/" + shell + "/task/" + shell + "/children");
    return pid.substr(0, pid.find(' '));
  }

  // Polls until `done` holds, for at most `timeout`.
  template <class Pred>
  static bool wait_until(Pred done, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      if (done()) return true;
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  bool wait_for(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(20)) const {
    return wait_until([&] { return screen().find(text) != std::string::npos; }, timeout);
  }
  // The screen with its colours once the program has finished drawing it
  // (two captures alike); a later change shows that a key was acted on.
  std::string settled_screen() const {
    std::string last;
    wait_until([&] {
      std::string now = screen("-e");
      bool same = now == last;
      last = now;
      return same;
    });
    return last;
  }
  // Waits for a file the command writes as it ends (e.g. its exit code).
  static bool wait_for_file(const std::string& path) {
    return wait_until([&] { return std::filesystem::exists(path) && !read_file(path).empty(); });
  }

 private:
  std::string session_;
  std::string socket_;
};

}  // namespace testsupport
