/*
 * Defines b through a, closing the loop that a.cpp opens.
 */
#include "b.h"
#include "a.h"
void b() { a(); }
