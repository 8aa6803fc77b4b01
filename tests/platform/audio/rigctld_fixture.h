// A rigctld with the dummy rig and PTT type RIG on a free port of
// 127.0.0.1, and a client that asks it one command per connection.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace radiotest {

// The PTT values the daemon was told to set, in order, from its log.
inline std::vector<int> ptt_commands(const std::string& log) {
  std::ifstream in(log, std::ios::binary);
  std::vector<int> values;
  std::string line;
  const std::string key = "rigctl_set_ptt: ptt=";
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) values.push_back(std::stoi(line.substr(key.size())));
  return values;
}

inline int free_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

class RigctldProcess {
 public:
  // `log`: where the daemon's verbose log goes (empty: nowhere); `port`: 0
  // for a free one.
  explicit RigctldProcess(const std::string& log = "", int port = 0) : port_(port ? port : free_port()) {
    pid_ = fork();
    if (pid_ == 0) {
      if (!log.empty()) std::freopen(log.c_str(), "w", stderr);
      std::string p = std::to_string(port_);
      execlp("rigctld", "rigctld", "-m", "1", "-P", "RIG", "-T", "127.0.0.1", "-t", p.c_str(),
             log.empty() ? "-v" : "-vvvvv", (char*)nullptr);
      _exit(127);
    }
    for (int i = 0; i < 100 && query("t") != "0"; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ~RigctldProcess() { stop(); }
  void stop() {
    if (pid_ > 0) kill(pid_, SIGCONT), kill(pid_, SIGTERM), waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  // A daemon that hangs: the kernel still accepts connections and data,
  // nothing is answered until thaw().
  void freeze() { kill(pid_, SIGSTOP); }
  void thaw() { kill(pid_, SIGCONT); }
  RigctldProcess(const RigctldProcess&) = delete;
  RigctldProcess& operator=(const RigctldProcess&) = delete;

  int port() const { return port_; }
  std::string target() const { return "rigctld:127.0.0.1:" + std::to_string(port_); }

  // The answer to `command` once it is `want` (PTT changes reach the
  // daemon from a worker thread), or the last answer after 3 s.
  std::string until(const std::string& command, const std::string& want) {
    std::string got;
    for (int i = 0; i < 150 && (got = query(command)) != want; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return got;
  }

  // One command on a fresh connection; the first line of the answer. The
  // daemon now and then drops a connection at once; such a try is repeated.
  std::string query(const std::string& command) {
    for (int attempt = 0; attempt < 10; ++attempt) {
      std::string reply = query_once(command);
      if (!reply.empty()) return reply;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return "";
  }

 private:
  std::string query_once(const std::string& command) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port_));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string reply;
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
      std::string line = command + "\n";
      send(fd, line.data(), line.size(), MSG_NOSIGNAL);
      char buf[256];
      timeval tv{2, 0};
      setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      while (reply.find('\n') == std::string::npos) {
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        reply.append(buf, size_t(n));
      }
    }
    close(fd);
    return reply.substr(0, reply.find('\n'));
  }
  int port_;
  pid_t pid_ = -1;
};

}  // namespace radiotest
