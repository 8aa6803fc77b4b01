// MODE.DAT written from a station record, as the configuration tool writes
// it (32 bytes, the layout of common/station.h).
#pragma once

#include <string>

#include "common/station.h"
#include "tests/support/run.h"

namespace testsupport {

inline void write_station(const TempDir& dir, const StationRecord& record) {
  uint8_t bytes[kStationRecordBytes];
  station_encode(record, bytes);
  write_file(dir.file(kStationFileName), std::string(reinterpret_cast<const char*>(bytes), sizeof bytes));
}

}  // namespace testsupport
