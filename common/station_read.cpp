/*
 * Loads the station record through the emulated DOS, leaving it untouched when the file cannot be
 * opened.
 */
#include "common/station.h"
#include "platform/pc.h"

int read_station(StationRecord& record) {
  pc::File* file = pc::fopen(kStationFileName, "r+b");
  if (!file) return -1;
  uint8_t bytes[kStationRecordBytes];
  size_t got = pc::fread(bytes, 1, sizeof bytes, file);
  pc::fclose(file);
  station_decode(bytes, got, record);
  return 0;
}
