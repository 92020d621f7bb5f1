#pragma once

// The output of a run. A named regular file (or one that does not exist yet) is written
// into a temporary file beside it and renamed over it only when the run has succeeded, so
// a failed run leaves the target as it was, even when the target is the input file.
// Devices, pipes and standard output are written directly.

#include <cstdint>
#include <cstdio>
#include <string>

#include "tool/settings.h"

namespace plorvex {

class OutputFile {
 public:
  // file_name none: standard output, refused (status 1) when it is a terminal. A file that
  // cannot be opened prints "can't open ... for writing" and ends the run (status 1).
  OutputFile(const ToolSettings& settings, const char* file_name);
  // Removes the temporary file unless commit() has replaced the target with it.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  std::FILE* stream() const { return stream_; }

  // Writes the bytes in one request; on failure prints "can't write to ..." and returns false.
  bool write(const uint8_t* bytes, size_t size);
  // Flushes and closes the stream and puts the temporary file in place; on failure prints
  // "can't write to ..." (unless write() already did) and returns false.
  bool commit();

 private:
  void report_write_error();

  const ToolSettings& settings_;
  const char* file_name_;
  std::FILE* stream_ = nullptr;
  std::string temporary_name_;  // empty when the target is written directly
  std::string target_name_;     // where the temporary file goes (symbolic links resolved)
  bool error_reported_ = false;
  bool committed_ = false;
};

}  // namespace plorvex
