#include "teleterm/term_state.h"

TermState term;

void term_reset() { term = TermState{}; }
