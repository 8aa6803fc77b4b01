// A station directory for teleterm runs: MODE.DAT on COM1/IRQ4, settings
// as a parameter file, and the receive log written through F7.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/run.h"

namespace testsupport {

struct TeletermStation {
  TempDir dir;
  TeletermStation() {
    auto r = run(bin("statcfg") + " write --serial-port 1 --serial-irq 4", dir.path());
    EXPECT_EQ(r.exit_code, 0) << r.output;
  }
  // STATION.RCF with these lines (CR LF); the runs pass "STATION".
  void settings(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& l : lines) text += l + "\r\n";
    write_file(dir.file("STATION.RCF"), text);
  }
  void settings(int baud, int code_mode, int shift_hz) {
    settings({"BAU " + std::to_string(baud), "MOD " + std::to_string(code_mode), "SFT " + std::to_string(shift_hz)});
  }
  RunResult teleterm(const std::string& keys, const std::string& options) {
    write_file(dir.file("keys.txt"), keys);
    return run(bin("teleterm") + " --screen headless --clock fast --max-seconds 900 --keys keys.txt " +
                   options + " STATION",
               dir.path());
  }
  // F7 at `log_s` asks for the receive log's name, Enter `enter_s` later
  // opens it; it is closed after the recording, and the program ends.
  std::string receive_log(const std::string& options, double log_s, double enter_s = 0.05) {
    auto r = teleterm(std::to_string(log_s) + " F7\n+" + std::to_string(enter_s) +
                          " Enter\neof+0.5 F7\n+0.1 S-F10\n",
                      options);
    EXPECT_EQ(r.exit_code, 0) << r.output;
    return read_file(dir.file("TEST.TXT"));
  }
  std::string receive(const std::string& wav, double baud, int shift_hz, double log_s = 0.05,
                      double enter_s = 0.05) {
    return receive_log("--rx " + wav + " --rx-baud " + std::to_string(baud) + " --shift-hz " +
                           std::to_string(shift_hz),
                       log_s, enter_s);
  }
};

inline std::string lf_only(std::string text) {
  std::string out;
  for (char c : text)
    if (c != '\r') out += c;
  return out;
}

}  // namespace testsupport
