// The emulated DOS: open files and handles (text and binary modes), memory
// blocks over the 1 MiB RAM, date and time from the BIOS tick count, console
// input and output, program end and exec. pc_dos.cpp maps the DOS functions
// of pc.h onto the current machine's Dos.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pc {

class Machine;

// What starts when a program ends (program_exec.h).
enum class ExecKind {
  menu,     // the menu program, found as the programs of the suite look for it
  station,  // a program on the emulated PC; it gets the same platform options
  tool,     // a host tool; the menu program is started again when it ends
};

// Thrown by pc::dos_exit, pc::dos_exec_menu and pc::dos_exec; the
// platform's main catches it, runs the exit hooks and returns the code (or
// starts the program).
struct ProgramEnd {
  int code = 0;
  std::string exec_name;  // empty: plain exit
  std::vector<std::string> exec_args{};
  ExecKind exec_kind = ExecKind::menu;
};

class Dos {
 public:
  explicit Dos(Machine& machine);
  ~Dos();
  Dos(const Dos&) = delete;
  Dos& operator=(const Dos&) = delete;

  // Handles: 5 and up (0..4 are the standard devices). -1 with errno set.
  int open(const char* path, int access);
  int creat(const char* path);
  int read(int handle, void* buf, unsigned count);
  int write(int handle, const void* buf, unsigned count);
  long seek(int handle, long offset, int whence);
  int close(int handle);

  // Memory blocks in paragraphs; 0 when there is no room.
  uint16_t alloc(uint16_t paragraphs);
  void free(uint16_t segment);
  // Largest block that can be allocated, in paragraphs.
  uint32_t largest_free() const;

  // Local wall-clock time: the configured start plus the virtual time
  // counted by the BIOS tick word (a program that stops the tick stops the
  // clock, as on the real machine).
  int64_t local_seconds();
  uint8_t hundredths();

  // Console input without echo: a key's character, or 0 and then its scan
  // code on the next call for a key with character 0. Waits for a key.
  int getch();
  void ignore_break() { break_ignored_ = true; }
  bool break_ignored() const { return break_ignored_; }

  // Console output: to the text screen at the BIOS cursor, and to the host
  // standard output when the screen is headless.
  void console_write(const char* text, size_t length);
  void set_console_to_stdout(bool on);
  // The host copy goes to standard error instead (standard output carries
  // audio).
  void set_console_to_stderr(bool on);
  // True when standard output carries other data (raw audio).
  bool console_on_stderr() const;

 private:
  struct Impl;
  Machine& machine_;
  std::unique_ptr<Impl> impl_;
  bool break_ignored_ = false;
};

}  // namespace pc
