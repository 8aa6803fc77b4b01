#include "dualterm/state.h"

RuntimeState rt;

void rt_reset() { rt = RuntimeState{}; }

// Index = the 5-bit code with the first element after the start bit as bit 4.
// Letters 0..31, figures 32..63; 0xDA is FIGS, 0xC2 LTRS. Index 2 is the
// carriage-return code and 8 the line feed; both hold CR.
const uint8_t baudot_table[64] = {
    ']', 'T', 0x0D, 'O', ' ', 'H', 'N', 'M', 0x0D, 'L', 'R', 'G', 'I', 'P', 'C', 'V',
    'E', 'Z', 'D',  'B', 'S', 'Y', 'F', 'X', 'A',  'W', 'J', 0xDA, 'U', 'Q', 'K', 0xC2,
    ']', '5', 0x0D, '9', ' ', 0xD3, ',', '.', 0x0D, ')', '4', '&', '8', '0', ':', '=',
    '3', '+', '#',  '?', '\'', '6', '!', '/', '-', '2', 0xCB, 0xDA, '7', '1', '(', 0xC2,
};

namespace {
constexpr std::array<uint8_t, 256> make_char_map() {
  std::array<uint8_t, 256> map{};
  for (int i = 0; i < 256; ++i) map[i] = uint8_t(i);
  // German 7-bit set and its way back.
  const uint8_t pairs[][2] = {{0x5B, 0x8E}, {0x5C, 0x99}, {0x5D, 0x9A}, {0x7B, 0x84},
                              {0x7C, 0x94}, {0x7D, 0x81}, {0x7E, 0xE1}};
  for (auto& p : pairs) {
    map[p[0]] = p[1];
    map[p[1]] = p[0];
  }
  map[0xDF] = 0xEF;
  return map;
}
}  // namespace

const std::array<uint8_t, 256> char_map = make_char_map();

// Characters 0x20..0x5F: elements from bit 7 down (dash 1, dot 0), then a
// single 1 bit as the end mark.
const uint8_t morse_char_table[64] = {
    0x80, 0xF8, 0x4A, 0x01, 0x16, 0x14, 0x44, 0x7A, 0xB4, 0xB6, 0x24, 0x64, 0xCE, 0x86, 0x56, 0x94,
    0xFC, 0x7C, 0x3C, 0x1C, 0x0C, 0x04, 0x84, 0xC4, 0xE4, 0xF4, 0xE2, 0xAA, 0xAC, 0x8C, 0x54, 0x32,
    0xAD, 0x60, 0x88, 0xA8, 0x90, 0x40, 0x28, 0xD0, 0x08, 0x20, 0x78, 0xB0, 0x48, 0xE0, 0xA0, 0xF0,
    0x68, 0xD8, 0x50, 0x10, 0xC0, 0x30, 0x18, 0x70, 0x98, 0xB8, 0xC8, 0x58, 0xE8, 0x38, 0xDC, 0x36,
};

const MorseSign morse_sign_table[16] = {
    {0x01, " IRRUNG "}, {0x38, "UE"},   {0x58, "AE"},   {0xE8, "OE"},  {0xF8, "CH"},   {0x14, "VE"},
    {0x24, "E'"},       {0x44, "EB"},   {0x54, "AR\r"}, {0x64, "A'"},  {0x8C, "=\r"},  {0xAC, "KA\r"},
    {0xDC, "N'"},       {0x02, " IRRUNG "}, {0x16, "SK\r"}, {0xAD, "CQ"},
};

const ShiftEntry shift_table[2] = {
    {935, 561, 45, 27, " 850"},
    {935, 825, 44, 39, " 170"},
};

const char* const mode_names[6] = {"RTTY ", "ASCII", "IBM  ", "MORSE", "EXP  ", "END  "};
