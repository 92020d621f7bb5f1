/*
 * Turns what stat and fstat report into a FileState, so that files reached by path or by
 * descriptor compare field by field. Both lookups share one conversion and return nothing when the
 * system call fails.
 */
#include "library/file_state.h"

#include <sys/stat.h>

#include "library/posix_calls.h"
#include "library/posix_file_state.h"

namespace plorvex {

FileState file_state_of(const struct stat& st) {
  FileState state;
  state.volume = static_cast<uint64_t>(st.st_dev);
  state.index = static_cast<uint64_t>(st.st_ino);
  state.size = static_cast<uint64_t>(st.st_size);
  state.links = static_cast<uint64_t>(st.st_nlink);
  const timespec modified = modification_time(st), changed = change_time(st);
  // Widened to 64 bits before multiplying: 2 s and 5 ns give 2000000005, while a 32-bit time would
  // overflow from 3 s on.
  state.modified_ns = int64_t{modified.tv_sec} * 1000000000 + modified.tv_nsec;
  state.changed_ns = int64_t{changed.tv_sec} * 1000000000 + changed.tv_nsec;
  state.regular = S_ISREG(st.st_mode);
  state.folder = S_ISDIR(st.st_mode);
  return state;
}

std::optional<FileState> state_of_path(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return file_state_of(st);
}

std::optional<FileState> state_of_descriptor(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::nullopt;
  return file_state_of(st);
}

}  // namespace plorvex
