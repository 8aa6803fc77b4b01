// The one owner of the process's signals.
//
// Ending signals (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE) are only
// recorded: the machine's wait points see the record and end the run
// through the exit hooks, so the program's files are closed, the outputs
// completed, the transmitter released and the terminal restored, in that
// order. A second ending signal, for a run that never reaches a wait point
// (the same signal counts only 250 ms after the first: timeout(1) sends
// its signal to the process and again to its process group),
// and the crash signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) run the
// emergency resets (async-signal-safe: transmitter first, then terminal)
// and end the process by the signal's default action.
//
// An ending signal that is ignored when the process starts (nohup, a
// background job of a script) stays ignored.
#pragma once

namespace pc::stop {

// Installs the handlers; later calls do nothing.
void install();

// The ending signal received, or 0.
int requested();

// Called from a signal handler: async-signal-safe calls only.
using Reset = void (*)();
enum class ResetStage { transmitter, terminal };
// Adds a reset for the crash path (at most four per stage; the same
// function once).
void add_emergency_reset(ResetStage stage, Reset reset);
// Runs the emergency resets now (async-signal-safe).
void run_emergency_resets();

}  // namespace pc::stop
