// The key-script parser on any text: a script parses or is refused with a
// message naming the source and the line.
#include <cstdlib>
#include <sstream>
#include <string>

#include "platform/keyscript.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  try {
    auto script = pc::KeyScript::parse(in, "keys");
    for (const auto& line : script->lines())
      if (line.number < 1 || !(line.seconds >= 0)) std::abort();
  } catch (const pc::KeyScriptError& e) {
    if (std::string(e.what()).find("keys") == std::string::npos) std::abort();
  }
  return 0;
}
