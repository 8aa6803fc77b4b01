/*
 * Defines the shared state record; a reset assigns a freshly constructed one.
 */
#include "teleterm/term_state.h"

#include <cstring>

TermState::TermState() {
  std::memset(strip_a, ' ', sizeof strip_a);
  std::memset(strip_b, ' ', sizeof strip_b);
}

TermState term;

void term_reset() { term = TermState{}; }
