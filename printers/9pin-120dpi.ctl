960 ; dots across: 8 inch at 120 dpi
0.6 ; pins are 1/72 inch apart, columns 1/120 inch: 72 / 120 keeps the picture's shape
1B 2A 01 XL XH ; ESC * 1 nL nH: 8-pin bit image at 120 dpi, one byte per column, top pin in bit 7
0D 1B 4A 18 ; CR, then ESC J 24: feed 24/216 inch, the 8 pin rows just printed
8 ; dot rows per pass
Printer control file for 9-pin dot printers (8 pins used for graphics).
Copy it to PRINTER.CTL in the directory where picdump runs. Only the first
five lines are read; each may end with a comment after a blank.

Line 1 is the number of dots across the picture. At 120 dpi (ESC * 1) 960
dots fill 8 inch; for a wide carriage printer 1632 dots fill 13.6 inch. For
60 dpi use ESC * 0 (480 dots, Y-correction 1.2), for 240 dpi ESC * 3 (1920
dots, Y-correction 0.3).
