// Helpers for end-to-end tests: a fresh temporary directory per test, the
// paths of the built programs, and running a command with its output caught.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace testsupport {

#ifndef RS_BIN_DIR
#define RS_BIN_DIR "bin"
#endif
#ifndef RS_SOURCE_DIR
#define RS_SOURCE_DIR "."
#endif

// build/bin of the tree under test; RS_BIN in the environment overrides it.
inline std::string bin(const std::string& program) {
  const char* dir = std::getenv("RS_BIN");
  return std::string(dir ? dir : RS_BIN_DIR) + "/" + program;
}

// The source tree (fixtures, shipped files); RS_SOURCE overrides it.
inline std::string source_dir() {
  const char* dir = std::getenv("RS_SOURCE");
  return dir ? dir : RS_SOURCE_DIR;
}

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "rs-test-XXXXXX").string();
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back(0);
    path_ = mkdtemp(buf.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// Makes a directory the current one while it lives, for code that opens
// files by relative names (a program's files, LPT1.PRN).
class ScopedCwd {
 public:
  explicit ScopedCwd(const std::filesystem::path& dir) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~ScopedCwd() {
    std::error_code ec;
    std::filesystem::current_path(old_, ec);
  }
  ScopedCwd(const ScopedCwd&) = delete;
  ScopedCwd& operator=(const ScopedCwd&) = delete;

 private:
  std::filesystem::path old_;
};

struct RunResult {
  int exit_code = -1;
  std::string output;  // standard output and standard error together
};

// Runs `command` with /bin/sh in `dir`; standard input is /dev/null.
inline RunResult run(const std::string& command, const std::filesystem::path& dir = ".") {
  std::string full = "cd '" + dir.string() + "' && " + command + " </dev/null 2>&1";
  RunResult r;
  FILE* pipe = popen(full.c_str(), "r");
  if (!pipe) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) r.output.append(buf, n);
  int status = pclose(pipe);
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

}  // namespace testsupport
