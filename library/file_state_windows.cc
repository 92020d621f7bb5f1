#include <io.h>

#include <cerrno>

#include "library/file_state.h"
#include "library/windows_calls.h"

namespace plorvex {

std::optional<FileState> state_of_path(const std::string& path) {
  // Only the attributes are read, and a folder opens too (backup semantics).
  const HANDLE handle = CreateFileW(wide_name(path).c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    errno_of_last_error();
    return std::nullopt;
  }
  FileState state;
  const bool known = state_of_handle(handle, state);
  // A device (NUL, CON) opens but has no file information: neither file nor folder.
  const bool device = !known && GetFileType(handle) != FILE_TYPE_DISK;
  CloseHandle(handle);
  if (device) return FileState{};
  if (!known) return std::nullopt;
  return state;
}

std::optional<FileState> state_of_descriptor(int fd) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (handle == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return std::nullopt;
  }
  FileState state;
  if (!state_of_handle(handle, state)) {
    // A pipe or a console has no file information: neither regular file nor folder.
    if (GetFileType(handle) == FILE_TYPE_DISK) return std::nullopt;
    return FileState{};
  }
  return state;
}

}  // namespace plorvex
