// The headless front end: no terminal output and no host keys. Keys come
// from a key script, the screen goes to screen dumps, and DOS console output
// goes to the real standard output.
#pragma once

#include "platform/frontend.h"

namespace pc {

class HeadlessFrontEnd : public FrontEnd {
 public:
  void poll() override {}
  void shutdown() override {}
  bool supplies_keys() const override { return false; }
};

}  // namespace pc
