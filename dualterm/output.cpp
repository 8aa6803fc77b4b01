/*
 * Sends typed and received characters down one path, emit_char, to the page, the printer and the
 * write file, and manages the single open file. Received characters wait in rx_ring until
 * take_received hands them on; prompt_key keeps this going while it waits for a key. Bits 0x04 and
 * 0x08 of output_flags switch printer and file. Reading and writing share file_handle, so
 * open_file first closes whatever is open.
 */
#include "dualterm/output.h"

#include <dirent.h>
#include <strings.h>

#include <filesystem>

#include "dualterm/console.h"
#include "dualterm/state.h"
#include "dualterm/text_video.h"

using namespace dt;

namespace {

void print_byte(uint8_t c) {
  pc::Regs in, out;
  // AH stays 0, the print function of INT 17h, and DX 0 is the first printer.
  in.ax = c;
  in.dx = 0;
  pc::int86(0x17, in, out);
}

void disk_field(const char* text) { vid_put_field_text(fld::kDisk, text); }

// A read name that differs from a host file only in case still finds it.
std::string find_host_file(const std::string& path) {
  if (path.empty() || path.find('/') != std::string::npos) return path;
  DIR* dir = opendir(".");
  if (!dir) return path;
  std::string found = path;
  while (dirent* e = readdir(dir)) {
    if (strcasecmp(e->d_name, path.c_str()) == 0) {
      found = e->d_name;
      // An exact match wins over names that differ in case; without one, the last match in
      // directory order is used.
      if (found == path) break;
    }
  }
  closedir(dir);
  return found;
}

// Opens the file named in `field` after the name editor; abandoned when the
// editor was left with a stop key or the read file could not be opened.
Flow open_file(int name_field, int label_field, bool create) {
  close_file();
  vid_show_status_screen();
  vid_set_field_attr(label_field, attr::kBright);
  if (name_editor(name_field) == Flow::abandoned) return Flow::abandoned;
  uint8_t cells[14];
  for (int i = 0; i < 14; ++i) cells[i] = vid_get_field_char(name_field, i);
  std::string path = parse_file_name(cells);
  if (create) {
    rt.file_handle = pc::dos_creat(path.c_str());
    return Flow::carry_on;
  }
  // DOS opens no directory as a file; the host would, and fail at the
  // first read instead.
  std::string host = find_host_file(path);
  std::error_code error;
  rt.file_handle = std::filesystem::is_directory(host, error) ? -1 : pc::dos_open(host.c_str(), 0);
  if (rt.file_handle < 0) {
    close_file();
    return show_status(" FILE NOT FOUND ");
  }
  return Flow::carry_on;
}

}  // namespace

std::string parse_file_name(const uint8_t cells[14]) {
  // The drive prefix is skipped and is not part of the result: "B:NOTE    .TXT" gives NOTE.TXT.
  int i = cells[1] == ':' ? 2 : 0;
  std::string base, ext;
  for (int n = 0; n < 8 && i < 14 && cells[i] != '.'; ++n) base += char(cells[i++]);
  if (i < 14 && cells[i] == '.') {
    ++i;
    for (int n = 0; n < 3 && i < 14; ++n) ext += char(cells[i++]);
  }
  while (!base.empty() && base.back() == ' ') base.pop_back();
  while (!ext.empty() && ext.back() == ' ') ext.pop_back();
  // Separators and zero bytes become '_', so the result has no directory part.
  for (char& c : base)
    if (c == '/' || c == '\\' || c == 0) c = '_';
  for (char& c : ext)
    if (c == '/' || c == '\\' || c == 0) c = '_';
  return ext.empty() ? base : base + "." + ext;
}

bool received_waiting() { return in_receive() && rt.rx_read != rt.rx_write; }

Flow take_received() {
  if (!received_waiting()) return Flow::carry_on;
  uint8_t c = rt.rx_ring[rt.rx_read];
  // The index wraps from 255 to 0 with the ring. It moves on before emit_char, so a full disk does
  // not make the character come out twice.
  rt.rx_read = uint8_t(rt.rx_read + 1);
  return emit_char(c);
}

Flow drain_received() {
  while (received_waiting())
    if (take_received() == Flow::abandoned) return Flow::abandoned;
  return Flow::carry_on;
}

Flow prompt_key(uint16_t& key) {
  while (!key_poll(key))
    if (drain_received() == Flow::abandoned) return Flow::abandoned;
  key = key_read();
  return Flow::carry_on;
}

Flow emit_char(uint8_t c) {
  vid_page_put(c);
  // The page ends a line at CR, as the printer copy does.
  if (c == kCr)
    pc::text_received('\n');
  else if (c != kLf)
    pc::text_received(c);
  if (rt.output_flags & 0x04) {
    // Printer lines end in LF CR made from the CR alone; an LF of its own is dropped, or lines
    // would be spaced twice.
    if (c == kCr) {
      print_byte(kLf);
      print_byte(kCr);
    } else if (c != kLf) {
      print_byte(c);
    }
  }
  // The file gets the byte unchanged, LF included, and comes last: on a full disk the character is
  // already on page and printer.
  if (rt.output_flags & 0x08) {
    rt.file_byte = c;
    if (pc::dos_write(rt.file_handle, &rt.file_byte, 1) != 1) {
      close_file();
      return show_status("   DISK FULL    ");
    }
  }
  return Flow::carry_on;
}

void toggle_printer() {
  rt.output_flags ^= 0x04;
  print_byte(0x07);
  print_byte(kCr);
  if (rt.output_flags & 0x04) {
    vid_put_field_text(fld::kPrinter, "ON ");
  } else {
    print_byte(kEsc);
    print_byte(0x40);
    vid_put_field_text(fld::kPrinter, "OFF");
  }
}

Flow toggle_write_file() {
  if (rt.output_flags & 0x08) {
    close_file();
    disk_field("OFF");
    return show_status("    F3-CLOSE    ");
  }
  if (open_file(fld::kWriteName, fld::kWriteLabel, true) == Flow::abandoned) return Flow::abandoned;
  // Set after the editor is done: prompt_key passes received characters to emit_char, which would
  // otherwise write them with no file open.
  rt.output_flags |= 0x08;
  disk_field("ON ");
  return show_status("    F3-OPEN     ");
}

Flow start_read_file() {
  if (open_file(fld::kReadName, fld::kReadLabel, false) == Flow::abandoned) return Flow::abandoned;
  rt.file_sending = 0x20;
  rt.file_last_byte = 0;
  disk_field("IN ");
  return show_status("    F7-INPUT    ");
}

Flow read_file_byte(uint8_t& c) {
  for (;;) {
    if (pc::dos_read(rt.file_handle, &rt.file_byte, 1) != 1) {
      close_file();
      return show_status("    F7-CLOSE    ");
    }
    uint8_t previous = rt.file_last_byte;
    rt.file_last_byte = rt.file_byte;
    if (rt.file_byte == kLf) {
      // Bytes CR LF LF come out as CR and CR: the first LF belongs to the CR, the second stands
      // alone.
      if (previous == kCr) continue;
      c = kCr;
      return Flow::carry_on;
    }
    c = rt.file_byte;
    return Flow::carry_on;
  }
}

Flow check_send_keys() {
  if (is_stop_key(rt.last_key)) {
    close_file();
    return show_status("    F7-CLOSE    ");
  }
  if ((rt.last_key & 0xFF) != ' ') return Flow::carry_on;
  for (;;) {
    uint16_t key;
    if (prompt_key(key) == Flow::abandoned) return Flow::abandoned;
    rt.last_key = key;
    // last_key now holds Enter, so the next check does not pause again on the same space.
    if ((rt.last_key & 0xFF) == kCr) return Flow::carry_on;
    if (is_stop_key(rt.last_key)) {
      close_file();
      return show_status("    F7-CLOSE    ");
    }
  }
}

void close_file() {
  // With nothing open the screen stays as it is, and a repeated call, such as the one at program
  // end, has no effect.
  if (rt.file_handle < 0 && !(rt.output_flags & 0x08) && !rt.file_sending) return;
  rt.output_flags &= uint8_t(~0x08);
  rt.file_sending = 0;
  if (rt.file_handle >= 0) pc::dos_close(rt.file_handle);
  rt.file_handle = -1;
  vid_set_field_attr(fld::kWriteLabel, attr::kNormal);
  vid_set_field_attr(fld::kReadLabel, attr::kNormal);
  disk_field("OFF");
}

Flow name_editor(int field) {
  // Column 0 takes the drive letter and the name starts at 2; column 1, the place of the colon, is
  // skipped in both directions.
  int col = 2;
  vid_cursor_at_field(field, col);
  vid_cursor_on();
  for (;;) {
    uint16_t key;
    if (prompt_key(key) == Flow::abandoned) return Flow::abandoned;
    uint8_t ch = uint8_t(key), scan = uint8_t(key >> 8);
    if (is_stop_key(key)) {
      vid_cursor_off();
      return show_status(" STOP-KEY-ABORT ");
    }
    if (ch == kCr) break;
    if ((ch == 0 && scan == kScanLeft) || ch == kBackspace) {
      if (col > 0) --col;
      if (col == 1) col = 0;
    } else if (ch == 0 && scan == kScanRight) {
      if (col < 13) ++col;
      if (col == 1) col = 2;
    } else if (ch != 0) {
      vid_put_field_char(field, col, ch >= 0x40 ? uint8_t(ch & ~0x20) : ch);
      if (col < 13) ++col;
      if (col == 1) col = 2;
    }
    vid_cursor_at_field(field, col);
  }
  vid_cursor_off();
  return Flow::carry_on;
}
