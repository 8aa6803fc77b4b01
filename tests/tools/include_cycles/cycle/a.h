/*
 * Declares a and includes nothing, so the headers form no cycle.
 */
#pragma once
void a();
