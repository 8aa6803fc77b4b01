// The operations a program of the suite uses to reach the PC: ports,
// interrupts and vectors, memory (BIOS data area, text and graphics video
// memory), BIOS services by register, and the DOS services as the C library
// of the time offered them. Everything here acts on the current Machine;
// programs never touch a device directly, and their build sees no platform
// header but this one and its neighbours of the platform_api target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace pc {

// ---- Ports -------------------------------------------------------------
uint8_t inp(uint16_t port);
void outp(uint16_t port, uint8_t value);

// ---- Interrupts --------------------------------------------------------
// An interrupt handler. A handler that replaces a vector keeps the old one
// and may call it ("as an interrupt": the platform handles the flags).
using Vector = void (*)();

Vector get_vector(uint8_t number);             // DOS function 35h
void set_vector(uint8_t number, Vector handler);  // DOS function 25h
void disable();  // CLI
void enable();   // STI

// Wait point: every wait loop of a program calls it. Delivers every
// interrupt that has come due (and in fast mode lets virtual time jump to
// the next event). Never call it from an interrupt handler.
void idle();
// Wait point of a loop that waits for outside input alone (a key): as
// idle(), but a run without a terminal ends once no input can come any
// more, although device timers still tick.
void idle_for_input();

// A counted delay: lets `us` microseconds of virtual time pass, delivering
// interrupts on the way.
void delay_us(uint32_t us);

// Poll point of a long computation standing for `us` microseconds of the
// PC's work: a fast run counts that virtual time; a realtime run delivers
// what is due and returns without waiting.
void work_us(uint32_t us);

// ---- Memory ------------------------------------------------------------
// Conventional memory and the BIOS data area are plain bytes; a pointer from
// far_ptr stays valid for the run. Segment 0xA000 (the graphics window) goes
// through the display adapter and must be reached with peekb/pokeb.
uint8_t* far_ptr(uint16_t segment, uint16_t offset);
uint8_t peekb(uint16_t segment, uint16_t offset);
void pokeb(uint16_t segment, uint16_t offset, uint8_t value);
uint16_t peekw(uint16_t segment, uint16_t offset);
void pokew(uint16_t segment, uint16_t offset, uint16_t value);

// ---- BIOS services -----------------------------------------------------
struct Regs {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, es = 0;
  uint16_t flags = 0;  // bit 0: carry
  uint8_t al() const { return uint8_t(ax); }
  uint8_t ah() const { return uint8_t(ax >> 8); }
  uint8_t bl() const { return uint8_t(bx); }
  uint8_t bh() const { return uint8_t(bx >> 8); }
  uint8_t cl() const { return uint8_t(cx); }
  uint8_t ch() const { return uint8_t(cx >> 8); }
  uint8_t dl() const { return uint8_t(dx); }
  uint8_t dh() const { return uint8_t(dx >> 8); }
  void set_al(uint8_t v) { ax = uint16_t((ax & 0xFF00) | v); }
  void set_ah(uint8_t v) { ax = uint16_t((ax & 0x00FF) | (v << 8)); }
  void set_bl(uint8_t v) { bx = uint16_t((bx & 0xFF00) | v); }
  void set_bh(uint8_t v) { bx = uint16_t((bx & 0x00FF) | (v << 8)); }
  void set_cl(uint8_t v) { cx = uint16_t((cx & 0xFF00) | v); }
  void set_ch(uint8_t v) { cx = uint16_t((cx & 0x00FF) | (v << 8)); }
  void set_dl(uint8_t v) { dx = uint16_t((dx & 0xFF00) | v); }
  void set_dh(uint8_t v) { dx = uint16_t((dx & 0x00FF) | (v << 8)); }
};

// Software interrupt: INT 10h (video), 16h (keyboard), 17h (printer).
// Blocking services (INT 16h function 0) are wait points.
void int86(uint8_t number, const Regs& in, Regs& out);

// ---- DOS services ------------------------------------------------------
// Files as the DOS C library handled them: "r", "w", "r+", "rb", "wb",
// "r+b", ... In text mode CR LF reads as LF and a Ctrl-Z ends the text; LF
// writes as CR LF. Paths are used as the program gives them (relative to the
// current directory). On failure errno holds the reason, strerror(errno) is
// the system's error text.
struct File;
File* fopen(const char* path, const char* mode);
int fclose(File* f);
char* fgets(char* buf, int size, File* f);
int fputs(const char* text, File* f);
int fputc(int c, File* f);
int fgetc(File* f);
int fprintf(File* f, const char* format, ...) __attribute__((format(printf, 2, 3)));
size_t fread(void* buf, size_t size, size_t count, File* f);
size_t fwrite(const void* buf, size_t size, size_t count, File* f);
int fseek(File* f, long offset, int whence);
long ftell(File* f);
int feof(File* f);

// Handle-level file access (DOS functions 3Ch..42h): binary, returns -1 with
// errno set on failure.
int dos_open(const char* path, int access);  // 0 read, 1 write, 2 read/write
int dos_creat(const char* path);
int dos_read(int handle, void* buf, unsigned count);
int dos_write(int handle, const void* buf, unsigned count);
long dos_seek(int handle, long offset, int whence);
int dos_close(int handle);

// Memory blocks in paragraphs (DOS function 48h); returns the segment, or 0
// when there is not enough memory.
uint16_t dos_alloc(uint16_t paragraphs);
void dos_free(uint16_t segment);

int dos_current_drive();  // 0 = A:

struct DosDate { uint16_t year; uint8_t month, day, weekday; };  // weekday 0 = Sunday
struct DosTime { uint8_t hour, minute, second, hundredths; };
DosDate dos_get_date();
DosTime dos_get_time();

void dos_ignore_break();  // Ctrl-C / Ctrl-Break do nothing
int dos_getch();          // console input without echo (a wait point)

// Text to the DOS console (standard output): goes to the text screen at the
// BIOS cursor while the program owns the screen, and to the real standard
// output in headless runs.
void dos_puts(const char* text);
void dos_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Ends the program: restores the host terminal and returns `code` from the
// process. Never returns.
[[noreturn]] void dos_exit(int code);

// Registers `close_files` to run at every end of the program (return,
// dos_exit, the menu program, a stop signal, the time limit, a fatal
// error), in the order registered, before the platform completes its own
// outputs. It closes what the program has open (a log's last block); it
// may run more than once and must not wait for keys.
void at_exit(void (*close_files)());

// Replaces the running program with `name` + ".com", else `name` + ".exe",
// in the current directory, with no arguments. When neither can be started
// the program ends with exit code 0. Never returns.
[[noreturn]] void dos_exec_menu(const char* name);

// ---- Batch runs ----------------------------------------------------------
// Outside DOS: what a run without a terminal needs to know from a program.

// A message the program shows on its screen (an error box, a fatal message,
// a usage text): in a run without a terminal also one line on standard
// error when it appears.
void show_message(const char* text);
// A character of received text as the receive window shows it (LF ends a
// line): copied to the --rx-text output.
void text_received(uint8_t c);
// Where the foreground is ("in the editor"; nullptr: the main loop), named
// when a run without a terminal ends because nothing more can happen.
void set_activity(const char* place);

// For the menu program: replaces the running program with another program
// of the station (`name` in lower case, found beside the running one, then
// on PATH) with `args`. A program of the emulated PC (`tool` false) keeps
// this run's platform options; after a host tool the menu comes back.
[[noreturn]] void dos_exec(const char* name, const std::vector<std::string>& args, bool tool);
// Whether dos_exec would find `name`.
bool dos_program_available(const char* name);

// The names in the current directory that end in `suffix` (as given, case
// counts: the programs open "NAME.WPC"), sorted; DOS find first/next.
std::vector<std::string> dos_find_files(const char* suffix);

}  // namespace pc
