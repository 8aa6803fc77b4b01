1440 ; dots across: 8 inch at 180 dpi
1.0 ; pins and columns are both 1/180 inch apart
1B 2A 27 XL XH ; ESC * 39 nL nH: 24-pin bit image at 180 dpi, three bytes per column, top 8 pins first
0D 1B 4A 18 ; CR, then ESC J 24: feed 24/180 inch, the 24 pin rows just printed
24 ; dot rows per pass
Printer control file for 24-pin dot printers.
Copy it to PRINTER.CTL in the directory where picdump runs. Only the first
five lines are read; each may end with a comment after a blank.

For 360 dpi across use ESC * 40 (1B 2A 28 XL XH) with 2880 dots and
Y-correction 0.5; for a wide carriage printer at 180 dpi use 2448 dots.
