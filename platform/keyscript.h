// Timed keys for tests and batch runs. One event per line:
//   TIME KEY...        TIME: seconds from the start, +S after the previous
//                      line, eof / eof+S after the receive input ended
//   KEY                F1..F10 with S-/C-/A- prefixes, A-1..A-9, Enter, Esc,
//                      Bksp, Tab, Up/Down/Left/Right (S-, C-), Home, End,
//                      PgUp, PgDn, Ins, Del, C-Home, C-letter, or a
//                      "double-quoted string" typed one character at a time
//   TIME dump FILE     screen dump at that time
//   TIME hold S|C|A    shift, Ctrl or Alt held for the keys that follow
//   TIME release S|C|A
//   TIME paddle dot|dash|both|none
//                      the Morse paddle contacts closed from that time on
//                      (needs an interface with a paddle)
//   # comment
// Keys go into the BIOS buffer; while it is full a key waits.
#pragma once

#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/clock.h"

namespace pc {

class Machine;

struct KeyScriptError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class KeyScript {
 public:
  enum class Base { start, previous, eof };
  enum class Kind { key, dump, hold, release, paddle };
  struct Action {
    Kind kind = Kind::key;
    uint16_t key_word = 0;   // BIOS key word for keys
    uint8_t shift_bits = 0;  // shift flags while the key is down / held
    std::string path;        // dump file
    uint8_t contacts = 0;    // paddle: kPaddleDot | kPaddleDash closed
  };
  static constexpr uint8_t kPaddleDot = 1, kPaddleDash = 2;
  struct Line {
    int number = 0;
    Base base = Base::start;
    double seconds = 0;
    std::vector<Action> actions;
  };

  // Parses a script; a bad line throws KeyScriptError naming the source,
  // the line number and the fault.
  static std::shared_ptr<KeyScript> parse(std::istream& in, const std::string& source_name);
  static std::shared_ptr<KeyScript> load(const std::string& path);

  const std::vector<Line>& lines() const { return lines_; }

  // Schedules the events on the machine's clock (call once, before the
  // program starts). Throws KeyScriptError when a paddle line finds no
  // paddle on the machine.
  void start(Machine& machine);
  // Writes the screen dump of a `dump FILE` line (default: the text screen
  // without attributes, or the graphics hook's picture).
  void set_dump_writer(std::function<void(const std::string& path)> writer);
  // The receive input ended at `at`: eof-relative lines run from there.
  void input_ended(VTime at);
  // True when every line has run.
  bool finished() const;

  // Gap between the characters of a quoted string.
  static constexpr double kTypeGapSeconds = 0.05;

 private:
  struct Runner;
  std::vector<Line> lines_;
  std::string source_;
  std::function<void(const std::string&)> dump_writer_;
  std::shared_ptr<Runner> runner_;
  bool eof_seen_ = false;
  VTime eof_at_ = 0;
};

}  // namespace pc
