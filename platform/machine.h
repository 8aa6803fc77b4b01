// The emulated PC: one virtual clock, the event queue, the port bus, memory,
// the interrupt vectors and CPU interrupt flag, and the devices. The program
// side reaches it only through platform/pc.h; tests, front ends and back
// ends use this header directly. Devices depend on the small interface
// headers it includes, not on it.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/line_model.h"
#include "platform/machine_config.h"
#include "platform/memory_window.h"
#include "platform/pc.h"
#include "platform/printer_sink.h"
#include "platform/signal_sink.h"

namespace pc {

class Pit8253;
class Pic8259;
class Uart8250;
class SpeakerPort;
class Bios;
class Dos;
class KeyScript;
class FrontEnd;
class PaddleInput;
class PortBus;
class Scheduler;

// The order in which the exit hooks run: the final screen dump sees the
// program's last screen; the program's own files, then the platform's
// outputs (printer, line and speaker audio) are complete before the
// transmitter is released; the terminal comes back last.
enum class ExitStage { screen, program_files, outputs, transmitter, terminal };

class Machine {
 public:
  explicit Machine(const MachineConfig& config);
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // The machine that pc.h acts on. Set by the constructor, cleared by the
  // destructor.
  static Machine& current();
  static bool has_current();

  const MachineConfig& config() const { return config_; }

  // ---- time and events
  VTime now() const;
  Scheduler& scheduler();
  // Wait point (pc::idle): fast mode runs the next event; realtime mode
  // sleeps until the next batch (every 10 ms of host time), then runs every
  // event due by the clock.
  void idle();
  // Wait point of code that waits for outside input only (a blocking key
  // read): as idle(), but a fast run ends (exit code 3) when no input can
  // ever come: no one-shot event pending, the key script (if any) done, and
  // no front end reading host keys. Periodic device timers alone never end
  // a plain idle() wait, because tick-driven programs progress on them.
  void idle_for_input();
  // Lets `duration` pass, delivering events and interrupts on the way.
  void wait_for(VTime duration);
  // Poll point of busy code that stands for `duration` of the PC's own work
  // (a disk read, drawing a block of lines): fast mode lets that virtual
  // time pass as wait_for does; realtime mode, where the work has taken
  // host time already, runs what has come due and the poll hooks and
  // returns at once.
  void work_for(VTime duration);
  // Realtime mode: the clock virtual time follows (default: the host's
  // steady clock from the start). A live audio stream sets its sample
  // clock here so that it is the master clock.
  void set_time_source(std::function<VTime()> source);

  // ---- the end of a run without host keys
  // The receive input: the radio back end calls receive_input_open() at
  // set-up when it has one and receive_input_ended(at) when it ends (the
  // key script's eof lines follow it). Without a call there is no input.
  void receive_input_open();
  void receive_input_ended(VTime at);
  // Where the foreground is (pc::set_activity), for the end-of-run message;
  // empty: the program's main loop.
  void set_activity(std::string place);
  const std::string& activity() const;
  // The received text as the program shows it (pc::text_received): to the
  // sink, if any, and it counts as a change.
  void attach_text_sink(std::function<void(uint8_t)> sink);
  void text_received(uint8_t c);
  // Output that is not on the screen (printer bytes): counts as a change;
  // in realtime mode the wait points of the next 50 ms do not sleep (the
  // program is busy printing to a target that never says busy).
  void note_output();
  // A key poll (INT 16h 01h, a read of the key buffer pointers) happened:
  // the next wait is a poll for keys.
  void note_key_poll();
  // A message the program shows on its screen (an error box, a fatal
  // message, a usage text): also one line on stderr when no terminal shows
  // the screen.
  void show_message(const std::string& text);

  // ---- ports and memory
  PortBus& ports();
  uint8_t in(uint16_t port);
  void out(uint16_t port, uint8_t value);
  uint8_t* ram(uint32_t linear);  // conventional memory and BIOS area, 1 MiB
  // Linear addresses begin .. end-1 go through `window` for read8/write8
  // (and so peekb/pokeb); ram() still gives the plain bytes underneath.
  void map_window(uint32_t begin, uint32_t end, MemoryWindow window);
  uint8_t read8(uint32_t linear);
  void write8(uint32_t linear, uint8_t value);

  // ---- CPU and interrupts
  Vector vector(uint8_t number) const;
  void set_vector(uint8_t number, Vector handler);
  void cli();
  void sti();
  bool interrupts_enabled() const;
  // Delivers every pending, unmasked interrupt the PIC offers while the CPU
  // flag allows (handlers run with the flag clear, as on entry through an
  // interrupt gate, and it is restored on return).
  void deliver_interrupts();

  // ---- devices
  Pit8253& pit();
  Pic8259& pic();
  Uart8250& uart(int com_index);  // 0..3 for COM1..COM4
  SpeakerPort& speaker();
  Bios& bios();
  Dos& dos();

  // ---- attachments (none by default; the machine runs without hardware)
  void attach_lines(int com_index, std::shared_ptr<LineModel> model);
  void attach_signal_sink(std::shared_ptr<SignalSink> sink);
  SignalSink& signal_sink();
  void attach_printer(std::shared_ptr<PrinterSink> printer);
  PrinterSink& printer();
  void attach_front_end(std::shared_ptr<FrontEnd> front_end);
  FrontEnd* front_end();
  void attach_key_script(std::shared_ptr<KeyScript> script);
  KeyScript* key_script();
  // The Morse paddle contacts (platform/paddle.h), attached by the
  // interface model that has them; null without one.
  void attach_paddle(std::shared_ptr<PaddleInput> paddle) { paddle_ = std::move(paddle); }
  PaddleInput* paddle() const { return paddle_.get(); }
  // Where the graphics screen is shown, for a text front end that cannot
  // show it; set by the video back end.
  void set_graphics_shown(std::string where) { graphics_shown_ = std::move(where); }
  const std::string& graphics_shown() const { return graphics_shown_; }

  // Hooks run about every 10 ms of host time from idle() and wait_for() (in
  // realtime mode once per batch): the front end refreshes the screen and
  // reads keys there.
  void add_poll_hook(std::function<void()> hook);

  // Runs the functions registered here when the program ends, whatever the
  // way (return, exit, a stop signal, the time limit, a fatal error): by
  // stage, and in the order added within a stage. A hook that reaches a
  // wait point or throws ends only itself; the others still run.
  void add_exit_hook(std::function<void()> hook, ExitStage stage = ExitStage::outputs);
  // Runs the exit hooks, the first time only.
  void run_exit_hooks();
  // Ends the run from a wait point: runs the exit hooks, writes `message`
  // (if any) to stderr and throws ProgramEnd{code} (platform/dos.h) for the
  // platform's main to return.
  [[noreturn]] void end_run(int code, const std::string& message);

 private:
  struct Impl;
  // Realtime mode: one batch of a wait (below).
  bool realtime_batch(VTime target, std::chrono::steady_clock::time_point wake_by);
  void run_due(VTime limit);
  void poll(bool every_batch = false);
  void check_time_limit();
  void check_stop();
  // At every wait point: ends a run without host keys once nothing more
  // can happen (see MachineConfig::grace_seconds); `waiting` names the
  // wait for the message.
  void end_if_spent(const char* waiting);

  MachineConfig config_;
  std::unique_ptr<Impl> impl_;
  std::string graphics_shown_ = "which its window shows.";
  std::shared_ptr<PaddleInput> paddle_;
};

}  // namespace pc
