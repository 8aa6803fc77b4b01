/*
 * Draws text screens by writing character and attribute bytes straight into video memory, and
 * sounds the speaker through timer channel 2. scr_init chooses the segment and attribute set that
 * the drawing calls then share, so on a colour display it must run before them. Strings and
 * horizontal frame lines pass through scr_puts_at, frame sides through scr_putc_at, while INT 10h
 * serves the mode query, clearing and the cursor.
 */
#include "common/screen.h"

#include <cstring>

#include "platform/bda.h"
#include "platform/pc.h"
#include "platform/pc_ports.h"

namespace {

// Code page 437 double-line box characters.
constexpr uint8_t kHorizontal = 0xCD;  // ═
constexpr uint8_t kVertical = 0xBA;    // ║
constexpr uint8_t kTopLeft = 0xC9;     // ╔
constexpr uint8_t kTopRight = 0xBB;    // ╗
constexpr uint8_t kBottomLeft = 0xC8;  // ╚
constexpr uint8_t kBottomRight = 0xBC; // ╝
constexpr uint8_t kTeeLeft = 0xCC;     // ╠
constexpr uint8_t kTeeRight = 0xB9;    // ╣
constexpr int kMaxLine = 99;

using namespace pc::ports;
constexpr uint16_t kBeepCount = 0x0500;
constexpr uint32_t kBeepLoops = 10000;
constexpr uint32_t kPauseLoops = 1500;
constexpr uint32_t kToneInnerLoops = 10;
// One counted delay loop lasts 10 us, so that a beep of 10 000 loops sounds
// for 0.1 s.
constexpr uint32_t kMicrosecondsPerLoop = 10;

constexpr uint16_t kMonoSet[8] = {0x02, 0x09, 0x0E, 0x70, 0x01, 0x82, 0x09, 0x9A};
constexpr uint16_t kColourSet[8] = {0x02, 0x0C, 0x0E, 0x70, 0x1F, 0x82, 0x7E, 0xF4};

int screen_columns() { return pc::peekw(pc::bda::kSegment, pc::bda::kColumns) & 0xFF; }

int screen_last_row() {
  uint8_t last = pc::peekb(pc::bda::kSegment, pc::bda::kLastRow);
  // A zero in the BIOS data area counts as 24, the last row of a 25-row screen.
  return last ? last : 24;
}

void set_cursor(int row, int column) {
  pc::Regs in, out;
  in.ax = 0x0200;
  in.bx = 0x0000;
  in.dx = uint16_t((row & 0xFF) << 8 | (column & 0xFF));
  pc::int86(0x10, in, out);
}

void delay_loops(uint32_t loops) { pc::delay_us(loops * kMicrosecondsPerLoop); }

void speaker_tone(uint16_t count, uint32_t loops) {
  // B6h sets channel 2 to a square wave with its count sent low byte first, so the two writes
  // below must keep their order. The beep's count 0500h (1280) gives about 932 Hz.
  pc::outp(kPitControl, 0xB6);
  pc::outp(kPitCh2, uint8_t(count));
  pc::outp(kPitCh2, uint8_t(count >> 8));
  // The port's earlier value is put back after the delay, which silences the tone without
  // disturbing the other bits.
  uint8_t saved = pc::inp(kSpeakerPort);
  pc::outp(kSpeakerPort, uint8_t(saved | kSpeakerOn));
  delay_loops(loops);
  pc::outp(kSpeakerPort, saved);
}

// A frame line: `left`, width - 2 times "═", `right`.
void frame_line(uint8_t* line, int width, uint8_t left, uint8_t right) {
  // Callers pass buffers of kMaxLine + 1 bytes, so 99 characters still leave room for the closing
  // zero. Widths 0 and 1 skip the corners that would not fit.
  if (width > kMaxLine) width = kMaxLine;
  if (width < 0) width = 0;
  std::memset(line, kHorizontal, size_t(width));
  if (width > 0) line[0] = left;
  if (width > 1) line[width - 1] = right;
  line[width] = 0;
}

}  // namespace

// These start with the monochrome values and hold them until scr_init looks at the video mode.
uint16_t scr_segment = 0xB000;
uint16_t scr_attr[8] = {0x02, 0x09, 0x0E, 0x70, 0x01, 0x82, 0x09, 0x9A};

void scr_init() {
  pc::Regs in, out;
  in.ax = 0x0F00;
  pc::int86(0x10, in, out);
  // Mode 7 is the monochrome text mode, whose memory lies at B000h; the colour text modes use
  // B800h.
  bool mono = out.al() == 7;
  scr_segment = mono ? 0xB000 : 0xB800;
  std::memcpy(scr_attr, mono ? kMonoSet : kColourSet, sizeof scr_attr);
}

// Returns the position after the last character, row in the high byte. On 80 columns "AB" at row
// 3, column 79 puts A at offset 638 and B at row 4, column 0, and returns 0401h. Wrapping waits
// for the next character, so text ending in column 79 returns column 80; text running off the
// bottom is cut there.
uint16_t scr_puts_at(uint8_t row, uint8_t column, uint8_t attribute, const char* text) {
  int c = screen_columns(), last = screen_last_row();
  int r = row, col = column;
  if (r <= last) {
    for (const char* p = text; *p; ++p) {
      if (col >= c) {
        col = 0;
        if (++r > last) break;
      }
      uint16_t cell = uint16_t((r * c + col) * 2);
      pc::pokeb(scr_segment, cell, uint8_t(*p));
      pc::pokeb(scr_segment, uint16_t(cell + 1), attribute);
      ++col;
    }
  }
  return uint16_t((r & 0xFF) << 8 | (col & 0xFF));
}

uint16_t scr_puts_at_cursor(uint8_t row, uint8_t column, uint8_t attribute, const char* text) {
  uint16_t pos = scr_puts_at(row, column, attribute, text);
  set_cursor(pos >> 8, pos & 0xFF);
  return pos;
}

void scr_putc_at(uint8_t row, uint8_t column, uint8_t attribute, uint8_t character) {
  uint16_t cell = uint16_t((row * screen_columns() + column) * 2);
  pc::pokeb(scr_segment, cell, character);
  pc::pokeb(scr_segment, uint16_t(cell + 1), attribute);
}

void scr_puts_centered(const char* text, uint8_t row, uint8_t attribute) {
  int column = (80 - int(std::strlen(text))) / 2;
  // A text wider than the screen starts at the left edge rather than at a
  // column wrapped round to the far right.
  if (column < 0) column = 0;
  scr_puts_at(row, uint8_t(column), attribute, text);
}

// `height` is the distance from top line to bottom line, so the frame covers height + 1 rows: row
// 0 with height 24 fills rows 0 to 24.
void scr_frame(uint8_t row, uint8_t column, uint8_t width, uint8_t height) {
  uint8_t line[kMaxLine + 1];
  frame_line(line, width, kTopLeft, kTopRight);
  uint8_t attr = uint8_t(scr_attr[0]);
  scr_puts_at(row, column, attr, reinterpret_cast<const char*>(line));
  frame_line(line, width, kBottomLeft, kBottomRight);
  scr_puts_at(uint8_t(row + height), column, attr, reinterpret_cast<const char*>(line));
  for (int r = row + 1; r <= row + height - 1; ++r) {
    scr_putc_at(uint8_t(r), column, attr, kVertical);
    scr_putc_at(uint8_t(r), uint8_t(column + width - 1), attr, kVertical);
  }
}

void scr_separator(uint8_t row, uint8_t column, uint8_t width) {
  uint8_t line[kMaxLine + 1];
  frame_line(line, width, kTeeLeft, kTeeRight);
  scr_puts_at(row, column, uint8_t(scr_attr[0]), reinterpret_cast<const char*>(line));
}

void scr_clear() {
  pc::Regs in, out;
  // Function 06h with AL = 0 blanks the whole window from CX to DX, filling it with the attribute
  // in BH. For 25 rows of 80 columns DX is 184Fh.
  in.ax = 0x0600;
  in.bx = uint16_t(uint8_t(scr_attr[0]) << 8);
  in.cx = 0x0000;
  in.dx = uint16_t(screen_last_row() << 8 | ((screen_columns() - 1) & 0xFF));
  pc::int86(0x10, in, out);
  set_cursor(0, 0);
}

void scr_layout(const char* title) {
  // Clearing comes first, and the separators follow the frame because their end pieces replace its
  // side bars on rows 2, 20 and 22.
  scr_clear();
  scr_frame(0, 0, 80, 24);
  scr_separator(2, 0, 80);
  scr_separator(20, 0, 80);
  scr_separator(22, 0, 80);
  scr_puts_centered(title, 1, uint8_t(scr_attr[2]));
}

void snd_beep() { speaker_tone(kBeepCount, kBeepLoops); }

void snd_beep3() {
  snd_beep();
  delay_loops(kPauseLoops);
  snd_beep();
  delay_loops(kPauseLoops);
  snd_beep();
}

void snd_tone(uint16_t divisor, uint16_t length) {
  // Length 0 stands for 65536 units. A unit is 10 loops of 10 us, so that longest tone lasts about
  // 6.55 s.
  uint32_t units = length ? length : 65536u;
  speaker_tone(divisor, units * kToneInnerLoops);
}
