/*
 * Opens the destination of a rewrite, takes the encoded bytes and puts them in place. The
 * constructor picks one of three routes: standard output, a stream straight onto an existing
 * target that is not a regular file, or a stream over a FileReplacement's descriptor. Bytes go
 * through that one stream, by write() or by a caller holding stream(), and commit() comes last,
 * since it closes the stream unless it is stdout.
 */
#include "tool/output_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "library/file_state.h"
#include "tool/tool_exit.h"

namespace plorvex {

void refuse_terminal_output(const ToolSettings& settings) {
  // A JPEG poured onto a terminal helps nobody and can leave it in a strange state.
  if (::isatty(STDOUT_FILENO)) {
    std::fprintf(stderr,
                 "%s: refusing to write image data to a terminal; use -outfile or redirect standard output\n",
                 settings.program_name);
    throw ToolExit(1);
  }
}

OutputFile::OutputFile(const ToolSettings& settings, const char* file_name)
    : settings_(settings), file_name_(file_name) {
  if (file_name == nullptr) {
    refuse_terminal_output(settings_);
    stream_ = stdout;  // binary and untranslated on this platform
    return;
  }
  auto cannot_open = [&](const char* reason) {
    std::fprintf(stderr, "%s: can't open %s for writing: %s\n", settings_.program_name, file_name_, reason);
    throw ToolExit(1);
  };

  const std::optional<FileState> target = state_of_path(file_name);
  // A path without a state leaves target empty and goes on to the replacement below, as a regular
  // file does.
  if (target && !target->regular) {
    stream_ = std::fopen(file_name, "wb");
    if (stream_ == nullptr) cannot_open(std::strerror(errno));
    return;
  }
  try {
    replacement_ = std::make_unique<FileReplacement>(file_name);
  } catch (const std::system_error& error) {
    cannot_open(error.what());
  }
  // The stream gets its own descriptor, so closing it leaves the replacement's open.
  const int fd = ::dup(replacement_->descriptor());
  if (fd < 0 || (stream_ = ::fdopen(fd, "wb")) == nullptr) {
    // close() may overwrite errno, so the reason is saved first; a failed fdopen() leaves fd open
    // and still ours to close.
    const int error = errno;
    if (fd >= 0) ::close(fd);
    cannot_open(std::strerror(error));
  }
}

OutputFile::~OutputFile() {
  // Closes a stream that commit() never reached, as commit() sets stream_ to null after its own
  // fclose().
  if (stream_ != nullptr && stream_ != stdout) std::fclose(stream_);
}

void OutputFile::report_write_error(const char* reason) {
  if (error_reported_) return;
  error_reported_ = true;
  const char* name = file_name_ != nullptr ? file_name_ : "stdout";
  if (reason != nullptr) {
    std::fprintf(stderr, "%s: can't write to %s: %s\n", settings_.program_name, name, reason);
  } else {
    std::fprintf(stderr, "%s: can't write to %s\n", settings_.program_name, name);
  }
}

bool OutputFile::write(const uint8_t* bytes, size_t size) {
  if (std::fwrite(bytes, 1, size, stream_) < size) {
    report_write_error(replacement_ ? std::strerror(errno) : nullptr);
    return false;
  }
  return true;
}

bool OutputFile::commit() {
  // A failed write leaves the stream's error flag set, so ferror() catches it even when this flush
  // succeeds.
  bool ok = std::fflush(stream_) == 0 && !std::ferror(stream_);
  int error = ok ? 0 : errno;
  if (stream_ != stdout) {
    if (std::fclose(stream_) != 0 && ok) {
      ok = false;
      error = errno;
    }
    stream_ = nullptr;
  }
  // Returning here keeps an incomplete file from replacing the target.
  if (!ok) {
    report_write_error(replacement_ ? std::strerror(error) : nullptr);
    return false;
  }
  if (replacement_) {
    try {
      replacement_->commit();
    } catch (const std::system_error& failure) {
      if (failure.code() == ReplacementRefusal::changed_during_run) {
        std::fprintf(stderr, "%s: %s changed during the run: left unchanged\n", settings_.program_name,
                     file_name_);
        throw ToolExit(2);
      }
      report_write_error(failure.what());
      return false;
    }
  }
  return true;
}

}  // namespace plorvex
