// MODE.DAT: any bytes decode, and a whole record encodes back byte for byte.
#include <cstdlib>
#include <cstring>

#include "common/station.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  StationRecord record;
  station_decode(data, size < kStationRecordBytes ? size : kStationRecordBytes, record);
  uint8_t out[kStationRecordBytes];
  station_encode(record, out);
  if (size >= kStationRecordBytes && std::memcmp(out, data, kStationRecordBytes) != 0) std::abort();
  // The derived values every reader computes.
  if (station_com_slot(record.serial_port) > 3) std::abort();
  (void)station_irq_vector(record.serial_irq);
  (void)station_irq_unmask(record.serial_irq);
  return 0;
}
