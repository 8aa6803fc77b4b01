/*
 * Defines a through b, so this source depends on b.h.
 */
#include "a.h"
#include "b.h"
void a() { b(); }
