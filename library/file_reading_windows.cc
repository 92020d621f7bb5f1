/*
 * Reads through Win32 handles wrapped in C runtime descriptors, so callers deal in plain ints and
 * errno. Streams are built on open_for_reading and inherit its sharing mode.
 */
#include <fcntl.h>
#include <io.h>

#include <cerrno>

#include "library/file_reading.h"
#include "library/windows_calls.h"

namespace plorvex {

int open_for_reading(const std::string& path) {
  // Shared with writers, renames and deletions: a replacement of this very file (the input
  // named as its own output, a file rewritten in place) must not fail while it is open.
  const HANDLE handle = CreateFileW(wide_name(path).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    errno_of_last_error();
    return -1;
  }
  // On success the descriptor owns the handle, and closing it closes both; on failure the handle
  // must be closed here.
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  if (fd < 0) {
    CloseHandle(handle);
    errno = EMFILE;
  }
  return fd;
}

std::FILE* open_stream_for_reading(const std::string& path) {
  const int fd = open_for_reading(path);
  if (fd < 0) return nullptr;
  std::FILE* stream = _fdopen(fd, "rb");
  // _fdopen takes over fd only when it succeeds.
  if (stream == nullptr) _close(fd);
  return stream;
}

int64_t read_at(int fd, uint8_t* bytes, size_t size, uint64_t offset) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  OVERLAPPED at{};
  // The offset is split into 32-bit halves: 0x100000010 becomes Offset 0x10 and OffsetHigh 1.
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD got = 0;
  const DWORD wanted = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
  if (!ReadFile(handle, bytes, wanted, &got, &at)) {
    // Reading at the end is an error to ReadFile, but callers expect a count of 0.
    if (GetLastError() == ERROR_HANDLE_EOF) return 0;
    errno_of_last_error();
    return -1;
  }
  return got;
}

int64_t read_some(int fd, uint8_t* bytes, size_t size) {
  // Capped so the count fits _read's int result; larger requests come back short.
  const unsigned wanted = size > 0x40000000 ? 0x40000000u : static_cast<unsigned>(size);
  return _read(fd, bytes, wanted);
}

void close_descriptor(int fd) { _close(fd); }

}  // namespace plorvex
