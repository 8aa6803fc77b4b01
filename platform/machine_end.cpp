/*
 * Decides when a run is over and carries out its end. The wait functions call the checks for a
 * stop signal, for the virtual time limit and for a run with no input left. Each check ends the
 * run through end_run, which runs the exit hooks and then throws ProgramEnd to unwind the program.
 * Small recorders such as note_output, note_key_poll and receive_input_ended feed the check for a
 * spent run.
 */
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "platform/frontend.h"
#include "platform/keyscript.h"
#include "platform/machine_impl.h"
#include "platform/stop.h"

namespace pc {

namespace {

// A spent run looks for changes this often (virtual time).
constexpr double kSpentCheckSeconds = 0.05;

}  // namespace

// ---- the end of a run

void Machine::end_if_spent(const char* waiting) {
  Impl& m = *impl_;
  // A front end that supplies keys can bring new input at any time, so such a run is not ended
  // here.
  if (!m.front_end || m.front_end->supplies_keys()) return;
  VTime now = m.scheduler.now();
  if (now < m.next_spent_check) return;
  m.next_spent_check = now + seconds_to_units(kSpentCheckSeconds);
  if (m.input_open) return;
  if (!m.script_seen_done) {
    if (m.key_script && !m.key_script->finished()) return;
    m.script_seen_done = true;
    m.script_end = now;
  }
  uint64_t tones = 0;
  for (auto& u : m.uarts) tones += u->output_changes();
  uint64_t screen = m.screen_hash();
  // The first sample counts as a change, so the grace time starts no earlier than the first check
  // that gets this far.
  if (!m.sampled || m.changes != m.seen_changes || screen != m.seen_screen) m.last_change = now;
  if (!m.sampled || tones != m.seen_tones) m.last_tone = now;
  // Polled since the last look: the wait is part of a key-polling loop.
  bool polling = m.keys_polled;
  m.keys_polled = false;
  m.sampled = true;
  m.seen_changes = m.changes, m.seen_screen = screen, m.seen_tones = tones;

  // With a grace of 2 s, input spent by 3.0 s, a last change at 3.0 s and a last tone at 4.0 s,
  // quiet holds from 6.0 s on. Tones that keep changing push that back, so tones_only leaves
  // last_tone out and ends the run after its own limit.
  VTime settled = std::max({m.script_end, m.input_end, m.last_change});
  VTime grace = seconds_to_units(config_.grace_seconds);
  bool quiet = now >= std::max(settled, m.last_tone) + grace;
  bool tones_only = now >= settled + seconds_to_units(MachineConfig::kToneOnlySeconds);
  if (!quiet && !tones_only) return;
  char text[200];
  std::snprintf(text, sizeof text,
                "nothing more can happen (no keys or receive input left, %s for %.1f s): the program was %s%s%s",
                quiet ? "nothing changed" : "only the tones sent changed",
                units_to_seconds(now - (quiet ? std::max(settled, m.last_tone) : settled)),
                polling ? "polling the keyboard" : waiting, m.activity.empty() ? "" : " ", m.activity.c_str());
  end_run(3, text);
}

void Machine::receive_input_open() { impl_->input_open = true; }

void Machine::receive_input_ended(VTime at) {
  Impl& m = *impl_;
  m.input_open = false;
  m.input_end = at;
  if (m.key_script) m.key_script->input_ended(at);
}

void Machine::set_activity(std::string place) { impl_->activity = std::move(place); }
const std::string& Machine::activity() const { return impl_->activity; }
void Machine::attach_text_sink(std::function<void(uint8_t)> sink) { impl_->text_sink = std::move(sink); }

void Machine::text_received(uint8_t c) {
  ++impl_->changes;
  if (impl_->text_sink) impl_->text_sink(c);
}

void Machine::note_output() {
  ++impl_->changes;
  // realtime_batch skips its sleep for a short while after this time.
  impl_->last_print = std::chrono::steady_clock::now();
}
void Machine::note_key_poll() { impl_->keys_polled = true; }

void Machine::check_time_limit() {
  Impl& m = *impl_;
  if (!m.max_units || m.scheduler.now() < m.max_units) return;
  char text[96];
  std::snprintf(text, sizeof text, "time limit reached: %g s of virtual time", config_.max_seconds);
  end_run(3, text);
}

// A recorded stop signal ends the run here. While the exit hooks run, a
// hook that waits ends at once: the run is over.
void Machine::check_stop() {
  if (impl_->exit_hooks_running) end_run(0, "");
  // The exit code follows the shell convention: SIGTERM, 15, gives 143.
  if (int sig = stop::requested()) end_run(128 + sig, std::string("stopped by signal ") + strsignal(sig));
}

void Machine::add_exit_hook(std::function<void()> hook, ExitStage stage) {
  impl_->exit_hooks.emplace_back(stage, std::move(hook));
}

void Machine::run_exit_hooks() {
  Impl& m = *impl_;
  if (m.exit_hooks_ran) return;
  // Set before the hooks run, so a second call does not run them again.
  m.exit_hooks_ran = true;
  m.exit_hooks_running = true;
  // The stable sort keeps hooks of one stage in the order they were added.
  std::stable_sort(m.exit_hooks.begin(), m.exit_hooks.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [stage, hook] : m.exit_hooks) {
    // A ProgramEnd from a hook ends that hook alone; the later ones still run.
    try {
      hook();
    } catch (const ProgramEnd&) {
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
    }
  }
  m.exit_hooks_running = false;
}

void Machine::end_run(int code, const std::string& message) {
  // Inside a hook the throw goes straight to the catch in run_exit_hooks, with no message.
  if (impl_->exit_hooks_running) throw ProgramEnd{code, ""};
  run_exit_hooks();
  if (!message.empty()) std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, message.c_str());
  throw ProgramEnd{code, ""};
}

}  // namespace pc
