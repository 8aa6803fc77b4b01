// Writing received pictures: WPC files (and PNG copies) named by the time
// of reception or by the user, never overwriting a picture of an earlier
// run under a time name; a write that fails keeps the lines written.
#pragma once

#include <cstdint>
#include <string>

#include "tools/picrecv/receiver.h"

namespace picrecv {

// The folder exists and is writable; otherwise false and `problem` says why.
bool check_folder(const std::string& dir, std::string& problem);

class PictureWriter {
 public:
  PictureWriter(std::string dir, std::string name, bool png) : dir_(std::move(dir)), name_(std::move(name)), png_(png) {}
  // Writes the picture; returns the WPC path, or "" with `message` saying
  // what failed and how much of the file was written.
  std::string write(const ReceivedPicture& picture, int32_t recv_time, std::string& message);

 private:
  std::string dir_, name_;
  bool png_;
  int count_ = 0;
};

}  // namespace picrecv
