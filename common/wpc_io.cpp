/*
 * Reads and rewrites the WPC header and seeks to line records through the emulated DOS, leaving
 * the byte layout to the header codec.
 */
#include <cerrno>

#include "common/wpc.h"
#include "platform/pc.h"

int wpc_read_header(pc::File* file, WpcHeader& header) {
  uint8_t bytes[kWpcHeaderBytes];
  if (pc::fseek(file, 0, SEEK_SET) != 0) return -1;
  if (pc::fread(bytes, 1, sizeof bytes, file) != sizeof bytes) return -1;
  wpc_decode(bytes, header);
  return 0;
}

int wpc_write_header(const char* path, const WpcHeader& header) {
  pc::File* file = pc::fopen(path, "r+b");
  if (!file) return -1;
  uint8_t bytes[kWpcHeaderBytes];
  wpc_encode(header, bytes);
  size_t written = 0;
  if (pc::fseek(file, 0, SEEK_SET) == 0) written = pc::fwrite(bytes, 1, sizeof bytes, file);
  // Taken before the close, which may change errno; a short write that left errno at 0 is reported
  // as EIO.
  int saved = errno;
  int closed = pc::fclose(file);
  if (written != sizeof bytes || closed != 0) {
    errno = written != sizeof bytes ? (saved ? saved : EIO) : errno;
    return -1;
  }
  return 0;
}

int wpc_seek_line(pc::File* file, const WpcHeader& header, int32_t n) {
  // Worked out in 64 bits so the product cannot overflow an int. Width 640 and n = 10 give 36 + 10
  // x 320 = 3236.
  int64_t offset = int64_t(kWpcHeaderBytes) + int64_t(n) * wpc_line_bytes(header);
  if (offset < 0) {
    errno = EINVAL;
    return -1;
  }
  return pc::fseek(file, long(offset), SEEK_SET);
}
