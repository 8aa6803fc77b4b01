// A fresh fast-clock machine per test, and a sink that records the signal
// outputs with their virtual times.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/machine.h"
#include "platform/scheduler.h"
#include "tests/support/machine.h"

namespace coretest {

struct Level {
  pc::VTime at;
  int level;
  bool operator==(const Level&) const = default;
};

class RecordingSink : public pc::SignalSink {
 public:
  void txd(int com_index, pc::VTime at, int level) override {
    if (com_index == 0) txd_levels.push_back({at, level});
  }
  void mcr(int, pc::VTime at, uint8_t value) override { mcr_values.push_back({at, value}); }
  void speaker(pc::VTime at, int level) override { speaker_levels.push_back({at, level}); }
  std::vector<Level> txd_levels;
  std::vector<Level> mcr_values;
  std::vector<Level> speaker_levels;
};

using testsupport::fast_config;

class FastMachine : public ::testing::Test {
 protected:
  FastMachine() : machine(fast_config()) {}
  pc::Machine machine;
};

}  // namespace coretest
