600 ; dots across: 8 inch at the raster default of 75 dpi
1.0 ; square dots
1B 2A 62 XD 57 ; ESC * b n W: one raster row of n = dots / 8 bytes, leftmost dot in bit 7
; raster rows move down by themselves: nothing to send
1 ; one dot row per pass
Printer control file for page printers that take raster rows (ESC * b n W),
as most laser and ink-jet printers with a raster language do.
Copy it to PRINTER.CTL in the directory where picdump runs. Only the first
five lines are read; each may end with a comment after a blank.

The printer starts raster graphics with the first row at 75 dpi. A finer
resolution needs ESC * t 150 R (or 300) and ESC * r 1 A sent once before the
print, with 1200 (or 2400) dots on line 1. Page printers keep the page until
it is full or ejected: send a form feed (0C) or ESC E after the print.
