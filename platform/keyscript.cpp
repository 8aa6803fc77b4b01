/*
 * Reads a script of timed keys into lines of actions and plays them on the machine's scheduler.
 * parse() cuts each text line into tokens and turns them into a start time and at least one
 * action, or throws with the source and line number. start() hands a copy of the lines to a
 * Runner, which performs one action per scheduler event and books the next event only when the
 * current action is done. A key the BIOS refuses stops that chain until a key is taken or a retry
 * timer fires. Lines timed from eof wait until input_ended() supplies the time.
 */
#include "platform/keyscript.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/bios.h"
#include "platform/cp437.h"
#include "platform/keys.h"
#include "platform/machine.h"
#include "platform/paddle.h"
#include "platform/scheduler.h"
#include "platform/screen_dump.h"

namespace pc {
namespace {

// A blocked key tries again this often even when no INT 16h read tells it
// (a program may take keys by moving the buffer head itself).
constexpr double kRetrySeconds = 0.01;

struct Token {
  std::string text;
  bool quoted = false;
};

[[noreturn]] void fail(const std::string& source, int line, const std::string& what) {
  throw KeyScriptError(source + ":" + std::to_string(line) + ": " + what);
}

// The quoted flag lets parse() tell typed text from command words and key names. A # begins a
// comment only where a token could begin, and a quote inside a bare word is an ordinary character,
// so A#1 stays one token.
std::vector<Token> split(const std::string& line, const std::string& source, int number) {
  std::vector<Token> tokens;
  size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
    } else if (c == '#') {
      break;
    } else if (c == '"') {
      Token t{"", true};
      ++i;
      bool closed = false;
      while (i < line.size()) {
        char d = line[i++];
        if (d == '"') {
          closed = true;
          break;
        }
        if (d == '\\' && i < line.size()) d = line[i++];
        t.text += d;
      }
      if (!closed) fail(source, number, "string without its closing quote");
      tokens.push_back(std::move(t));
    } else {
      Token t;
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') t.text += line[i++];
      tokens.push_back(std::move(t));
    }
  }
  return tokens;
}

// strtod alone would also accept leading blanks, a sign, inf and nan, so the first character must
// be a digit or a point. The end pointer rejects trailing text such as 5s, and errno a number out
// of range.
bool parse_seconds(const std::string& text, double& out) {
  if (text.empty() || !(std::isdigit(uint8_t(text[0])) || text[0] == '.')) return false;
  char* end = nullptr;
  errno = 0;
  out = std::strtod(text.c_str(), &end);
  return errno == 0 && end && *end == '\0' && out >= 0 && out < 1e7;
}

// Decodes UTF-8 into code page 437 keys; false on a character the PC
// cannot type.
bool string_keys(const std::string& text, std::vector<KeyScript::Action>& out, std::string& bad) {
  size_t i = 0;
  while (i < text.size()) {
    uint8_t b = uint8_t(text[i]);
    char32_t u = b;
    // The lead byte gives the number of bytes that follow, -1 for a byte that cannot lead. For C3
    // A9, C3 >> 5 is 6, so one follows; the mask 0x1F leaves 3, and 3 << 6 | 0x29 gives U+00E9.
    int more = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
    // The last byte of a sequence must lie inside the string. For a single byte the added 1 makes
    // this test always pass.
    if (more < 0 || i + size_t(more) >= text.size() + (more ? 0 : 1)) {
      bad = "invalid UTF-8 in the string";
      return false;
    }
    if (more) u = b & (0x3F >> more);
    for (int k = 1; k <= more; ++k) u = u << 6 | (uint8_t(text[i + size_t(k)]) & 0x3F);
    size_t len = size_t(more) + 1;
    uint8_t c = unicode_to_cp437(u);
    if (c == 0) {
      bad = "character '" + text.substr(i, len) + "' is not in the PC character set";
      return false;
    }
    KeyStroke k = key_for_char(c);
    // Each character becomes an action of its own, which is what puts the typing gap between them.
    out.push_back({KeyScript::Kind::key, k.key_word, k.shift_bits, {}});
    i += len;
  }
  return true;
}

// Paddle contacts by name; 0xFF for a name that is none of them.
uint8_t paddle_contacts(const std::string& name) {
  if (name == "dot") return KeyScript::kPaddleDot;
  if (name == "dash") return KeyScript::kPaddleDash;
  if (name == "both") return KeyScript::kPaddleDot | KeyScript::kPaddleDash;
  if (name == "none") return 0;
  return 0xFF;
}

// 0 means no such modifier; hold and release in parse() rely on it for both a wrong and an absent
// name.
uint8_t modifier_bit(const std::string& name) {
  if (name == "S") return shift::kLeftShift;
  if (name == "C") return shift::kCtrl;
  if (name == "A") return shift::kAlt;
  return 0;
}

}  // namespace

std::shared_ptr<KeyScript> KeyScript::parse(std::istream& in, const std::string& source) {
  auto script = std::make_shared<KeyScript>();
  script->source_ = source;
  std::string text;
  int number = 0;
  while (std::getline(in, text)) {
    ++number;
    std::vector<Token> tokens = split(text, source, number);
    if (tokens.empty()) continue;
    Line line;
    line.number = number;
    const Token& time = tokens[0];
    std::string t = time.text;
    if (time.quoted) fail(source, number, "the line must start with a time");
    // A prefix test. eof+2.5 leaves +2.5 and then 2.5 for the number, and a bare eof counts as 0
    // seconds after the end.
    if (t.rfind("eof", 0) == 0) {
      line.base = Base::eof;
      t = t.substr(3);
      if (!t.empty() && t[0] != '+') fail(source, number, "bad time '" + time.text + "' (eof or eof+S)");
      if (!t.empty()) t = t.substr(1);
      if (t.empty()) t = "0";
    } else if (!t.empty() && t[0] == '+') {
      line.base = Base::previous;
      t = t.substr(1);
    }
    if (!parse_seconds(t, line.seconds))
      fail(source, number, "bad time '" + time.text + "' (seconds, +S, eof or eof+S)");
    for (size_t i = 1; i < tokens.size(); ++i) {
      const Token& tok = tokens[i];
      // Tested before the command words, so a quoted "dump" is typed as four keys.
      if (tok.quoted) {
        std::string bad;
        if (!string_keys(tok.text, line.actions, bad)) fail(source, number, bad);
        continue;
      }
      if (tok.text == "dump") {
        if (i + 1 >= tokens.size()) fail(source, number, "dump needs a file name");
        // The increment consumes the file name, so it is not read as a key; a name with blanks can
        // be quoted.
        line.actions.push_back({Kind::dump, 0, 0, tokens[++i].text});
        continue;
      }
      if (tok.text == "hold" || tok.text == "release") {
        uint8_t bit = i + 1 < tokens.size() ? modifier_bit(tokens[i + 1].text) : 0;
        if (!bit) fail(source, number, tok.text + " needs S, C or A");
        line.actions.push_back({tok.text == "hold" ? Kind::hold : Kind::release, 0, bit, {}});
        ++i;
        continue;
      }
      if (tok.text == "paddle") {
        uint8_t contacts = i + 1 < tokens.size() && !tokens[i + 1].quoted ? paddle_contacts(tokens[i + 1].text) : 0xFF;
        if (contacts == 0xFF) fail(source, number, "paddle needs dot, dash, both or none");
        Action a;
        a.kind = Kind::paddle;
        a.contacts = contacts;
        line.actions.push_back(a);
        ++i;
        continue;
      }
      std::optional<KeyStroke> key = key_by_name(tok.text);
      if (!key) fail(source, number, "unknown key name '" + tok.text + "'");
      line.actions.push_back({Kind::key, key->key_word, key->shift_bits, {}});
    }
    // The Runner reads the first action of a line without checking, so no line may be stored
    // empty. A line holding only "" ends here too.
    if (line.actions.empty()) fail(source, number, "no key after the time");
    script->lines_.push_back(std::move(line));
  }
  return script;
}

std::shared_ptr<KeyScript> KeyScript::load(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw KeyScriptError(path + ": " + std::strerror(errno));
  return parse(in, path);
}

// The Runner copies the writer when it is made, so this must be called before start().
void KeyScript::set_dump_writer(std::function<void(const std::string& path)> writer) {
  dump_writer_ = std::move(writer);
}

// Runs the lines one after the other: a line starts at its time but never
// before the previous one has finished, so keys keep their order even while
// the BIOS buffer is full.
struct KeyScript::Runner : std::enable_shared_from_this<KeyScript::Runner> {
  std::vector<Line> lines;
  std::function<void(const std::string&)> dump_writer;
  Machine& machine;
  bool eof_seen = false;
  VTime eof_at = 0;
  size_t line = 0, action = 0;
  // Machine time at which the last action of the previous line was done; 0 at first, so +S on the
  // first line counts from the start.
  VTime previous_done = 0;
  uint8_t held = 0;
  bool started = false;
  // Set while the BIOS has refused the current key; line and action still point at it.
  bool blocked = false;
  bool waiting_eof = false;
  EventId retry = kNoEvent;

  Runner(const KeyScript& s, Machine& m)
      : lines(s.lines_), dump_writer(s.dump_writer_), machine(m), eof_seen(s.eof_seen_), eof_at(s.eof_at_) {}

  // Books the first action of the current line. It is called once per line, except that a line
  // waiting for eof is tried again from input_ended().
  void schedule_line() {
    if (line >= lines.size()) return;
    const Line& l = lines[line];
    VTime base = 0;
    if (l.base == Base::previous) base = previous_done;
    if (l.base == Base::eof) {
      if (!eof_seen) {
        waiting_eof = true;
        return;
      }
      base = eof_at;
    }
    waiting_eof = false;
    VTime when = base + seconds_to_units(l.seconds);
    // With a line at 1 and the next at 0.5, the second is raised to the time the first finished.
    if (when < previous_done) when = previous_done;
    action = 0;
    // The captured shared pointer keeps the Runner alive as long as the event is pending.
    machine.scheduler().at(when, [self = shared_from_this()] { self->run(); });
  }

  void run() {
    const Line& l = lines[line];
    const Action& a = l.actions[action];
    switch (a.kind) {
      case Kind::key:
        // The held flags are merged in at the moment of the push, so a hold acts on later keys
        // without changing the stored actions.
        if (KeyStroke k = with_shift_state({a.key_word, a.shift_bits}, held);
            !machine.bios().push_key(k.key_word, k.shift_bits)) {
          blocked = true;
          retry = machine.scheduler().after(seconds_to_units(kRetrySeconds), [self = shared_from_this()] {
            // This event is already running, so its id is cleared first and unblock() does not try
            // to cancel it.
            self->retry = kNoEvent;
            self->unblock();
          });
          return;
        }
        break;
      case Kind::dump:
        if (dump_writer) dump_writer(a.path);
        else write_screen_dump(machine, a.path, DumpAttributes::no);
        break;
      case Kind::hold:
        held |= a.shift_bits;
        machine.bios().set_shift_flags(held);
        break;
      case Kind::release:
        held &= uint8_t(~a.shift_bits);
        machine.bios().set_shift_flags(held);
        break;
      case Kind::paddle:
        // start() has refused scripts with paddle lines on a machine without a paddle, so the
        // pointer is not tested here.
        machine.paddle()->set_paddle(machine.now(), a.contacts & kPaddleDot, a.contacts & kPaddleDash);
        break;
    }
    advance();
  }

  // The gap applies between any two actions of a line, not only characters: "abc" at 1 types at
  // 1.00, 1.05 and 1.10 unless a key is blocked.
  void advance() {
    const Line& l = lines[line];
    if (++action < l.actions.size()) {
      machine.scheduler().after(seconds_to_units(kTypeGapSeconds), [self = shared_from_this()] { self->run(); });
      return;
    }
    // The actual time, not the planned one: a key delayed by a full buffer also moves the +S line
    // after it.
    previous_done = machine.now();
    ++line;
    schedule_line();
  }

  // Reached from the key-taken hook and from the retry timer; whichever comes first wins. The flag
  // is cleared before run(), which sets it again if the key is refused once more.
  void unblock() {
    if (!blocked) return;
    if (retry != kNoEvent) {
      machine.scheduler().cancel(retry);
      retry = kNoEvent;
    }
    blocked = false;
    run();
  }
};

// A second call does nothing. The paddle check comes before anything is scheduled, so a script
// that fails it types no keys at all.
void KeyScript::start(Machine& machine) {
  if (runner_) return;
  if (!machine.paddle())
    for (const Line& l : lines_)
      for (const Action& a : l.actions)
        if (a.kind == Kind::paddle)
          fail(source_, l.number, "paddle: this interface has no paddle contacts (use --interface tone)");
  runner_ = std::make_shared<Runner>(*this, machine);
  // The hook holds only a weak pointer, so it neither keeps the Runner alive nor touches one that
  // is gone.
  std::weak_ptr<Runner> weak = runner_;
  machine.bios().add_key_taken_hook([weak] {
    if (auto r = weak.lock()) r->unblock();
  });
  runner_->schedule_line();
}

// Only the first call counts. Before start() the time is just stored for the Runner to copy;
// afterwards the Runner's own copy is updated, and its line is booked only if it was waiting, so
// that no line is booked twice.
void KeyScript::input_ended(VTime at) {
  if (eof_seen_) return;
  eof_seen_ = true;
  eof_at_ = at;
  if (!runner_) return;
  runner_->eof_seen = true;
  runner_->eof_at = at;
  if (runner_->waiting_eof) runner_->schedule_line();
}

// False before start(), and while a last key is blocked or a line waits for eof, because the index
// moves on only after a line's last action.
bool KeyScript::finished() const { return runner_ && runner_->line >= lines_.size(); }

}  // namespace pc
