#pragma once

// Which file a name or an open file is, and whether it has changed: what the tool compares
// to tell an output named like its input, and what a replacement checks before it renames.
// Each system has its own implementation file (file_state.cc, file_state_windows.cc).

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace plorvex {

struct FileState {
  // The file's identity: device and inode, or on Windows the volume serial number and the
  // file index (its C runtime reports inode 0 for every file).
  uint64_t volume = 0;
  uint64_t index = 0;
  uint64_t size = 0;
  uint64_t links = 0;
  int64_t modified_ns = 0;  // since 1970
  int64_t changed_ns = 0;   // the last change of the file's status (contents or attributes)
  bool regular = false;
  bool folder = false;

  bool same_file(const FileState& other) const { return volume == other.volume && index == other.index; }
  // The same file, unchanged since other was taken: identity, size, modification and
  // change time.
  bool same_state(const FileState& other) const {
    return same_file(other) && size == other.size && modified_ns == other.modified_ns &&
           changed_ns == other.changed_ns;
  }
};

// A symbolic link is followed; nothing when the name cannot be looked at.
std::optional<FileState> state_of_path(const std::string& path);
// The file open as descriptor fd (a C runtime descriptor on Windows).
std::optional<FileState> state_of_descriptor(int fd);
inline std::optional<FileState> state_of_stream(std::FILE* stream) {
  return state_of_descriptor(::fileno(stream));
}

}  // namespace plorvex
