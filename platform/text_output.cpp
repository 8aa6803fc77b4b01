/*
 * Writes received characters as UTF-8 to a file or a standard stream, flushing after each one. The
 * first failure is reported and stops further output; close() returns that outcome and may be
 * called again, as the destructor does.
 */
#include "platform/text_output.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "platform/cp437.h"
#include "platform/dos.h"

namespace pc {

TextOutput::TextOutput(const std::string& target, const Dos& dos) : name_(target), dos_(dos) {
  if (target == "-") return;
  file_ = std::fopen(target.c_str(), "a");
  if (!file_) throw std::runtime_error("--rx-text " + target + ": " + std::strerror(errno));
}

TextOutput::~TextOutput() { close(); }

void TextOutput::put(uint8_t c) {
  // Chosen at the first character: the audio back end decides about
  // standard output after this object is made.
  if (!file_ && name_ == "-" && !closed_) file_ = dos_.console_on_stderr() ? stderr : stdout;
  if (!file_ || failed_) return;
  if (c < 0x20 && c != '\n' && c != '\t') return;
  std::string utf8;
  if (c < 0x80)
    utf8 = char(c);
  else
    append_cp437_utf8(utf8, c);
  if (std::fputs(utf8.c_str(), file_) == EOF || std::fflush(file_) == EOF) fail();
}

bool TextOutput::close() {
  // Keeps a later put() from choosing a standard stream again.
  closed_ = true;
  if (!file_) return !failed_;
  // A standard stream belongs to the whole process, so it is flushed but left open.
  if (name_ == "-" ? std::fflush(file_) == EOF : std::fclose(file_) != 0) fail();
  file_ = nullptr;
  return !failed_;
}

void TextOutput::fail() {
  if (!failed_) std::fprintf(stderr, "%s: --rx-text %s: %s\n", program_invocation_short_name, name_.c_str(), std::strerror(errno));
  failed_ = true;
}

}  // namespace pc
