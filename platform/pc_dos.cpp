// The DOS functions of pc.h: C-library files with the DOS text mode (CR LF
// reads as LF, a Ctrl-Z ends the text, LF writes as CR LF), and the handle,
// memory, clock, console and program-end services of the current machine.
#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/program_exec.h"

namespace pc {

// The host stream is opened without a text or binary letter, so the CR LF and Ctrl-Z rules are
// applied here byte by byte, and only when text is set. at_eof is sticky: once set, reads return
// nothing until a successful fseek clears it.
struct File {
  std::FILE* host = nullptr;
  bool text = true;
  bool at_eof = false;  // Ctrl-Z seen or end of the host file
};

namespace {

constexpr int kCtrlZ = 0x1A;

Dos& dos() { return Machine::current().dos(); }

// Formats twice: the first pass only measures, on a copy because vsnprintf uses up the argument
// list it is given. The extra byte holds the terminator and is cut off again; a formatting error
// yields an empty string.
std::string vformat(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n < 0) return {};
  std::string s(size_t(n) + 1, '\0');
  std::vsnprintf(s.data(), s.size(), format, args);
  s.resize(size_t(n));
  return s;
}

}  // namespace

File* fopen(const char* path, const char* mode) {
  if (!path || !mode || !std::strchr("rwa", mode[0])) {
    errno = EINVAL;
    return nullptr;
  }
  // Only the first letter and '+' reach the host, so "r+b" opens as "r+" with text false. Without
  // b or t the file is in text mode.
  std::string host_mode(1, mode[0]);
  bool text = true;
  for (const char* m = mode + 1; *m; ++m) {
    if (*m == '+') host_mode += '+';
    else if (*m == 'b') text = false;
    else if (*m == 't') text = true;
  }
  std::FILE* host = std::fopen(path, host_mode.c_str());
  if (!host) return nullptr;
  return new File{host, text, false};
}

int fclose(File* f) {
  if (!f) {
    errno = EBADF;
    return EOF;
  }
  // The File is freed even when the host close fails, so the pointer is dead after this call
  // whatever it returns.
  int rc = std::fclose(f->host);
  delete f;
  return rc;
}

int fgetc(File* f) {
  if (f->at_eof) return EOF;
  int c = std::fgetc(f->host);
  if (c == EOF) {
    f->at_eof = true;
    return EOF;
  }
  if (!f->text) return c;
  if (c == kCtrlZ) {
    f->at_eof = true;
    return EOF;
  }
  // Needs one byte of look-ahead: "A\r\nB" reads as A, LF, B. A CR followed by something else is
  // returned as it is and the next byte is pushed back, so a Ctrl-Z there still ends the text on
  // the next call.
  if (c == '\r') {
    int next = std::fgetc(f->host);
    if (next == '\n') return '\n';
    if (next != EOF) std::ungetc(next, f->host);
  }
  return c;
}

char* fgets(char* buf, int size, File* f) {
  if (size <= 0) return nullptr;
  int n = 0;
  while (n < size - 1) {
    int c = fgetc(f);
    if (c == EOF) break;
    buf[n++] = char(c);
    if (c == '\n') break;
  }
  // End of file after some characters still returns the partial line; nullptr comes only when
  // nothing was stored.
  if (n == 0) return nullptr;
  buf[n] = '\0';
  return buf;
}

int fputc(int c, File* f) {
  // The CR goes first, and if it fails the LF is not written. Callers pass a bare LF, as "\r\n"
  // would come out as CR CR LF.
  if (f->text && c == '\n' && std::fputc('\r', f->host) == EOF) return EOF;
  return std::fputc(c, f->host);
}

int fputs(const char* text, File* f) {
  for (const char* p = text; *p; ++p)
    if (fputc(uint8_t(*p), f) == EOF) return EOF;
  return 0;
}

int fprintf(File* f, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string s = vformat(format, args);
  va_end(args);
  if (fputs(s.c_str(), f) == EOF) return -1;
  // Counts characters before translation: "a\n" returns 2 although a text file receives three
  // bytes.
  return int(s.size());
}

size_t fread(void* buf, size_t size, size_t count, File* f) {
  if (size == 0 || count == 0) return 0;
  if (!f->text) {
    if (f->at_eof) return 0;
    size_t n = std::fread(buf, size, count, f->host);
    // Only a short read marks the end. Reading exactly the last 10 bytes of a file leaves feof at
    // 0 until the next read.
    if (n < count) f->at_eof = true;
    return n;
  }
  unsigned char* p = static_cast<unsigned char*>(buf);
  size_t total = size * count, done = 0;
  while (done < total) {
    int c = fgetc(f);
    if (c == EOF) break;
    p[done++] = uint8_t(c);
  }
  // Counts whole items, after translation: 10 bytes read with size 4 give 2, and the 2 odd bytes
  // are in buf and already consumed.
  return done / size;
}

size_t fwrite(const void* buf, size_t size, size_t count, File* f) {
  if (size == 0 || count == 0) return 0;
  if (!f->text) return std::fwrite(buf, size, count, f->host);
  const unsigned char* p = static_cast<const unsigned char*>(buf);
  size_t total = size * count, done = 0;
  while (done < total && fputc(p[done], f) != EOF) ++done;
  return done / size;
}

int fseek(File* f, long offset, int whence) {
  int rc = std::fseek(f->host, offset, whence);
  // Without this a rewind after Ctrl-Z or the end of the file would still read nothing; a failed
  // seek keeps the mark.
  if (rc == 0) f->at_eof = false;
  return rc;
}

// The host offset counts the CRs that reading drops: after A and LF from "A\r\nB" it is 3, not 2.
long ftell(File* f) { return std::ftell(f->host); }
int feof(File* f) { return f->at_eof ? 1 : 0; }

int dos_open(const char* path, int access) { return dos().open(path, access); }
int dos_creat(const char* path) { return dos().creat(path); }
int dos_read(int handle, void* buf, unsigned count) { return dos().read(handle, buf, count); }
int dos_write(int handle, const void* buf, unsigned count) { return dos().write(handle, buf, count); }
long dos_seek(int handle, long offset, int whence) { return dos().seek(handle, offset, whence); }
int dos_close(int handle) { return dos().close(handle); }

uint16_t dos_alloc(uint16_t paragraphs) { return dos().alloc(paragraphs); }
void dos_free(uint16_t segment) { dos().free(segment); }

// Programs run from drive C:.
int dos_current_drive() { return 2; }

DosDate dos_get_date() {
  std::time_t t = std::time_t(dos().local_seconds());
  std::tm tm{};
  // gmtime_r only splits the count into fields, adding no time zone shift to local_seconds().
  // tm_year counts from 1900 and tm_mon from 0, hence the corrections below.
  gmtime_r(&t, &tm);
  return DosDate{uint16_t(tm.tm_year + 1900), uint8_t(tm.tm_mon + 1), uint8_t(tm.tm_mday), uint8_t(tm.tm_wday)};
}

DosTime dos_get_time() {
  Dos& d = dos();
  std::time_t t = std::time_t(d.local_seconds());
  std::tm tm{};
  gmtime_r(&t, &tm);
  return DosTime{uint8_t(tm.tm_hour), uint8_t(tm.tm_min), uint8_t(tm.tm_sec), d.hundredths()};
}

void dos_ignore_break() { dos().ignore_break(); }
int dos_getch() { return dos().getch(); }

void dos_puts(const char* text) { dos().console_write(text, std::strlen(text)); }

void dos_printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string s = vformat(format, args);
  va_end(args);
  dos().console_write(s.data(), s.size());
}

// Throwing unwinds the program's stack back to run(), which then runs the exit hooks. A catch-all
// in a program would stop this end from getting there. The empty name means no program follows.
void dos_exit(int code) { throw ProgramEnd{code, {}, {}, ExecKind::menu}; }

void at_exit(void (*close_files)()) { Machine::current().add_exit_hook(close_files, ExitStage::program_files); }

// A null name becomes an empty one, which run() treats as a plain end with code 0.
void dos_exec_menu(const char* name) { throw ProgramEnd{0, name ? name : "", {}, ExecKind::menu}; }

void dos_exec(const char* name, const std::vector<std::string>& args, bool tool) {
  throw ProgramEnd{0, name, args, tool ? ExecKind::tool : ExecKind::station};
}

bool dos_program_available(const char* name) { return !find_station_program(name).empty(); }

std::vector<std::string> dos_find_files(const char* suffix) {
  std::vector<std::string> names;
  std::string tail = suffix;
  std::error_code ec;
  // With ec, a directory that cannot be opened gives an empty list instead of an exception.
  for (const auto& entry : std::filesystem::directory_iterator(".", ec)) {
    std::string n = entry.path().filename().string();
    // The name must be longer than the suffix: for ".WPC", "A.WPC" matches and a file called just
    // ".WPC" does not.
    if (n.size() > tail.size() && n.compare(n.size() - tail.size(), tail.size(), tail) == 0 &&
        entry.is_regular_file(ec))
      names.push_back(n);
  }
  // Directory iteration has no defined order.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace pc
