// Code page 437, the PC's character set, as Unicode: every byte 0..255 has
// its glyph (0x01..0x1F are the PC's symbols, 0x7F the house).
#pragma once

#include <cstdint>
#include <string>

namespace pc {

char32_t cp437_to_unicode(uint8_t byte);
// The byte of a printable character (20h..7Eh, 80h..FFh); 0 for one the
// code page has not.
uint8_t unicode_to_cp437(char32_t u);
// UTF-8 of the glyph; byte 0 gives a blank.
void append_cp437_utf8(std::string& out, uint8_t byte);

}  // namespace pc
