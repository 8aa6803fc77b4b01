// Writing received pictures: WPC files (and PNG copies) named by the time
// of reception or by the user, never overwriting a picture of an earlier
// run under a time name, written line by line as they come; a write that
// fails keeps the lines written.
#pragma once

#include <cstdint>
#include <string>

#include "tools/picrecv/receiver.h"

namespace picrecv {

// The folder exists and is writable; otherwise false and `problem` says why.
bool check_folder(const std::string& dir, std::string& problem);

// A picture's file is opened at its first line and each line is written
// as it comes, the header's height following, so that a run killed or cut
// off keeps the lines received; when the picture ends its final rendering
// is written over them in place (no more space needed than the lines
// take), and the header gets the final height.
class PictureWriter {
 public:
  PictureWriter(std::string dir, std::string name, bool png) : dir_(std::move(dir)), name_(std::move(name)), png_(png) {}
  ~PictureWriter();
  PictureWriter(const PictureWriter&) = delete;
  PictureWriter& operator=(const PictureWriter&) = delete;
  // A line as it comes (`head.lines` counts it; its first opens a new
  // file). False when it could not be written: `message` says why and
  // what the file keeps, once; the lines after it are not written.
  bool line(const ReceivedPicture& head, const uint8_t* grey, int32_t recv_time, std::string& message);
  // The path of the picture being received, "" when none is open.
  std::string receiving() const { return fd_ >= 0 ? base_ + ".WPC" : ""; }
  // Writes the whole picture (over the lines written as they came);
  // returns the WPC path, or "" with `message` saying what failed and how
  // much of the file was written.
  std::string write(const ReceivedPicture& picture, int32_t recv_time, std::string& message);

 private:
  bool open(int32_t recv_time, std::string& message);
  void close_quietly();

  std::string dir_, name_;
  bool png_;
  int count_ = 0;
  // The file being received into.
  int fd_ = -1;
  std::string base_;
  int lines_ = 0;        // whole lines in the file
  bool failed_ = false;  // a write failed: no more lines
  int error_ = 0;
};

}  // namespace picrecv
