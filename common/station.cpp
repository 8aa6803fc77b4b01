/*
 * Converts the station record to and from its 32-byte little-endian image: eight signed words at
 * offsets 0 to 14, then sixteen reserved bytes. Decoding starts by encoding the record it is
 * given, so the two field lists must keep the same order.
 */
#include "common/station.h"

namespace {

int16_t word_at(const uint8_t* bytes, size_t offset) {
  return int16_t(uint16_t(bytes[offset] | (bytes[offset + 1] << 8)));
}

void put_word(uint8_t* bytes, size_t offset, int16_t value) {
  bytes[offset] = uint8_t(uint16_t(value));
  bytes[offset + 1] = uint8_t(uint16_t(value) >> 8);
}

}  // namespace

void station_decode(const uint8_t* bytes, size_t size, StationRecord& record) {
  uint8_t full[kStationRecordBytes];
  // The image starts out as the record's present contents, so bytes beyond `size` decode back to
  // what was there. With size 3, screen_mode is new, screen_width gets a new low byte and keeps
  // its high byte.
  station_encode(record, full);
  for (size_t i = 0; i < size && i < kStationRecordBytes; ++i) full[i] = bytes[i];
  int16_t* fields[] = {&record.screen_mode,   &record.screen_width, &record.screen_height,
                       &record.adapter_class, &record.svga_chip,    &record.serial_port,
                       &record.printer_port,  &record.serial_irq};
  for (size_t i = 0; i < 8; ++i) *fields[i] = word_at(full, 2 * i);
  for (size_t i = 0; i < sizeof record.reserved; ++i) record.reserved[i] = full[16 + i];
}

void station_encode(const StationRecord& record, uint8_t bytes[kStationRecordBytes]) {
  const int16_t fields[] = {record.screen_mode,   record.screen_width, record.screen_height,
                            record.adapter_class, record.svga_chip,    record.serial_port,
                            record.printer_port,  record.serial_irq};
  for (size_t i = 0; i < 8; ++i) put_word(bytes, 2 * i, fields[i]);
  for (size_t i = 0; i < sizeof record.reserved; ++i) bytes[16 + i] = record.reserved[i];
}
