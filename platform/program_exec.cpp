#include "platform/program_exec.h"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace pc {
namespace {

std::string lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool executable(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

std::string own_directory() {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  std::string path(buf, size_t(n));
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

[[noreturn]] void exec_or_die(const std::string& path, const std::vector<std::string>& args) {
  std::vector<std::string> argv_strings = args;
  std::vector<char*> argv;
  for (std::string& a : argv_strings) argv.push_back(a.data());
  argv.push_back(nullptr);
  ::execv(path.c_str(), argv.data());
  std::fprintf(stderr, "cannot start %s: %s\n", path.c_str(), std::strerror(errno));
  std::_Exit(1);
}

// argv for a program of the emulated PC: its name, the platform options,
// "--", its own arguments.
std::vector<std::string> station_argv(const std::string& path, const std::vector<std::string>& platform_args,
                                      const std::vector<std::string>& args) {
  std::vector<std::string> argv{path};
  argv.insert(argv.end(), platform_args.begin(), platform_args.end());
  argv.push_back("--");
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

// The menu: KELDAR.com or KELDAR.exe in the current directory with no
// arguments, as the programs always called it; else the installed one,
// which keeps the platform options. Returns when there is none.
void exec_menu(const std::string& name, const std::vector<std::string>& platform_args, bool installed_too) {
  for (const char* ext : {".com", ".exe"}) {
    std::string path = name.find('/') == std::string::npos ? "./" + name + ext : name + ext;
    if (executable(path)) exec_or_die(path, {path});
  }
  std::string installed = installed_too ? find_station_program(name) : std::string();
  if (!installed.empty()) exec_or_die(installed, station_argv(installed, platform_args, {}));
}

// Runs a host tool on the terminal the program has let go of, waits for
// it, and lets the operator read its output before the menu comes back.
void run_tool(const std::string& path, const std::vector<std::string>& args) {
  std::fflush(stdout);
  // As system() does: Ctrl-C ends the tool (a receiver runs until then),
  // not the menu waiting for it.
  struct sigaction ignore {}, old_int {}, old_quit {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGINT, &ignore, &old_int);
  ::sigaction(SIGQUIT, &ignore, &old_quit);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::sigaction(SIGINT, &old_int, nullptr);
    ::sigaction(SIGQUIT, &old_quit, nullptr);
    std::vector<std::string> argv{path};
    argv.insert(argv.end(), args.begin(), args.end());
    exec_or_die(path, argv);
  }
  int status = 0;
  if (pid > 0) {
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  } else {
    std::fprintf(stderr, "cannot start %s: %s\n", path.c_str(), std::strerror(errno));
  }
  ::sigaction(SIGINT, &old_int, nullptr);
  ::sigaction(SIGQUIT, &old_quit, nullptr);
  std::printf("\nEnter: back to the menu ");
  std::fflush(stdout);
  for (int c = std::getchar(); c != '\n' && c != EOF; c = std::getchar()) {
  }
}

}  // namespace

std::string find_station_program(const std::string& name) {
  std::string file = lower(name);
  if (file.empty() || file.find('/') != std::string::npos) return {};
  std::string dir = own_directory();
  if (!dir.empty() && executable(dir + "/" + file)) return dir + "/" + file;
  const char* path = std::getenv("PATH");
  std::string rest = path ? path : "";
  size_t start = 0;
  while (start <= rest.size()) {
    size_t colon = rest.find(':', start);
    std::string d = rest.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    if (!d.empty() && executable(d + "/" + file)) return d + "/" + file;
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return {};
}

int exec_next_program(const ProgramEnd& end, const std::vector<std::string>& platform_args, bool on_terminal) {
  std::fflush(stdout);
  std::fflush(stderr);
  if (end.exec_kind == ExecKind::menu) {
    exec_menu(end.exec_name, platform_args, on_terminal);
    return 0;  // no menu program: the program simply ends
  }
  std::string path = find_station_program(end.exec_name);
  if (path.empty()) {
    std::fprintf(stderr, "%s: not installed\n", end.exec_name.c_str());
    return 1;
  }
  if (end.exec_kind == ExecKind::station) exec_or_die(path, station_argv(path, platform_args, end.exec_args));
  run_tool(path, end.exec_args);
  exec_menu("KELDAR", platform_args, true);
  return 0;
}

}  // namespace pc
