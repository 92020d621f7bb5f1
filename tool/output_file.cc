#include "tool/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "tool/tool_exit.h"

namespace plorvex {

namespace {

std::string directory_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The permission bits a newly created file gets under the current umask.
mode_t default_file_mode() {
  const mode_t mask = umask(0);
  umask(mask);
  return static_cast<mode_t>(0666 & ~mask);
}

}  // namespace

OutputFile::OutputFile(const ToolSettings& settings, const char* file_name)
    : settings_(settings), file_name_(file_name) {
  if (file_name == nullptr) {
    // A JPEG poured onto a terminal helps nobody and can leave it in a strange state.
    if (::isatty(STDOUT_FILENO)) {
      std::fprintf(
          stderr,
          "%s: refusing to write image data to a terminal; use -outfile or redirect standard output\n",
          settings_.program_name);
      throw ToolExit(1);
    }
    stream_ = stdout;  // binary and untranslated on this platform
    return;
  }
  auto cannot_open = [&] {
    std::fprintf(stderr, "%s: can't open %s for writing\n", settings_.program_name, file_name_);
    throw ToolExit(1);
  };

  struct stat target {};
  const bool exists = ::stat(file_name, &target) == 0;
  if (exists && !S_ISREG(target.st_mode)) {
    stream_ = std::fopen(file_name, "wb");
    if (stream_ == nullptr) cannot_open();
    return;
  }
  // Replacing a file must not need more rights than writing into it would.
  if (exists && ::access(file_name, W_OK) != 0) cannot_open();

  target_name_ = file_name;
  if (exists) {
    char resolved[PATH_MAX];
    if (::realpath(file_name, resolved) == nullptr) cannot_open();
    target_name_ = resolved;
  }
  std::string pattern = directory_of(target_name_) + "/.quelvix-XXXXXX";
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) cannot_open();
  temporary_name_ = pattern;
  const mode_t mode = exists ? static_cast<mode_t>(target.st_mode & 07777) : default_file_mode();
  if (::fchmod(fd, mode) != 0 || (stream_ = ::fdopen(fd, "wb")) == nullptr) {
    ::close(fd);
    ::unlink(temporary_name_.c_str());
    temporary_name_.clear();
    cannot_open();
  }
}

OutputFile::~OutputFile() {
  if (committed_) return;
  if (stream_ != nullptr && stream_ != stdout) std::fclose(stream_);
  if (!temporary_name_.empty()) ::unlink(temporary_name_.c_str());
}

void OutputFile::report_write_error() {
  if (error_reported_) return;
  error_reported_ = true;
  if (file_name_ != nullptr) {
    std::fprintf(stderr, "%s: can't write to %s\n", settings_.program_name, file_name_);
  } else {
    std::fprintf(stderr, "%s: can't write to stdout\n", settings_.program_name);
  }
}

bool OutputFile::write(const uint8_t* bytes, size_t size) {
  if (std::fwrite(bytes, 1, size, stream_) < size) {
    report_write_error();
    return false;
  }
  return true;
}

bool OutputFile::commit() {
  bool ok = std::fflush(stream_) == 0 && !std::ferror(stream_);
  if (stream_ != stdout) {
    if (std::fclose(stream_) != 0) ok = false;
    stream_ = nullptr;
    if (ok && !temporary_name_.empty()) {
      ok = std::rename(temporary_name_.c_str(), target_name_.c_str()) == 0;
      if (ok) temporary_name_.clear();
    }
  }
  if (!ok) {
    report_write_error();
    return false;
  }
  committed_ = true;
  return true;
}

}  // namespace plorvex
