/*
 * Declares b alone, which lets a.cpp call it without b.cpp.
 */
#pragma once
void b();
