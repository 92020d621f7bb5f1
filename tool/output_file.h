#pragma once

// The output of a run. A named regular file (or one that does not exist yet) is written as a
// safe replacement (library/file_replacement.h): the target changes only when the run has
// succeeded, keeps its attributes, and is left alone when it has several hard links. Devices,
// pipes and standard output are written directly.

#include <cstdint>
#include <cstdio>
#include <memory>

#include "library/file_replacement.h"
#include "tool/settings.h"

namespace plorvex {

// Ends the run (status 1) with a one-line message when image data would go to standard
// output and that is a terminal.
void refuse_terminal_output(const ToolSettings& settings);

class OutputFile {
 public:
  // file_name none: standard output, refused (status 1) when it is a terminal. A file that
  // cannot be opened prints "can't open ... for writing: <reason>" and ends the run (status 1).
  OutputFile(const ToolSettings& settings, const char* file_name);
  // Discards the temporary file unless commit() has replaced the target with it.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  std::FILE* stream() const { return stream_; }

  // The target is the input file, as it was when opened for reading: commit() leaves it
  // alone if it has changed since (another program saved it), printing "<name> changed
  // during the run: left unchanged" and ending the run with status 2.
  void expect_unchanged(const FileState& read) {
    if (replacement_) replacement_->expect_unchanged(read);
  }

  // Writes the bytes in one request; on failure prints "can't write to ..." (with the
  // system's reason when a file is being replaced) and returns false.
  bool write(const uint8_t* bytes, size_t size);
  // Flushes and closes the stream and puts the new file in place; on failure prints
  // "can't write to ..." (unless write() already did) and returns false.
  bool commit();

 private:
  void report_write_error(const char* reason);

  const ToolSettings& settings_;
  const char* file_name_;
  std::FILE* stream_ = nullptr;
  std::unique_ptr<FileReplacement> replacement_;  // none when the target is written directly
  bool error_reported_ = false;
};

}  // namespace plorvex
