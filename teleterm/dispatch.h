// The key table of the main screen.
#pragma once

// Reads one key and acts on it (the editor owns the keyboard while open).
void dispatch_key();
// F2: status screen off / on.
void toggle_status_screen();
