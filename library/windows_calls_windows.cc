/*
 * Converts names, error codes, times and file information between their Windows form and the one
 * the portable code uses. state_of_handle relies on the rest: a failed query goes through
 * errno_of_last_error, and file times go through unix_nanoseconds.
 */
#include <cerrno>

#include "library/windows_calls.h"

namespace plorvex {

std::wstring wide_name(const std::string& utf8) {
  // MultiByteToWideChar treats a length of zero as an error, so an empty name returns before the
  // call.
  if (utf8.empty()) return {};
  // The first call only measures and the second fills. With an explicit length no terminating zero
  // is counted.
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
  return wide;
}

std::string utf8_name(const wchar_t* wide) {
  const int length = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  // The -1 makes the length include the terminating zero: 1 is an empty name, 0 a failed
  // conversion, and both give an empty string.
  if (length <= 1) return {};
  std::string utf8(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8.data(), length, nullptr, nullptr);
  utf8.pop_back();  // the terminating zero
  return utf8;
}

int errno_of(DWORD windows_error) {
  switch (windows_error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
      return EACCES;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EBUSY;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    // Codes without a case of their own all become EIO, so callers cannot tell them apart.
    default:
      return EIO;
  }
}

int errno_of_last_error() {
  errno = errno_of(GetLastError());
  return errno;
}

namespace {
constexpr int64_t from_1601_to_1970 = 116444736000000000;  // in 100-nanosecond intervals
}

int64_t unix_nanoseconds(int64_t windows_time) { return (windows_time - from_1601_to_1970) * 100; }

// Division drops what is finer than 100 ns: 250 ns becomes 2 intervals, which convert back to 200
// ns.
int64_t windows_time_of(int64_t unix_nanoseconds) { return unix_nanoseconds / 100 + from_1601_to_1970; }

bool state_of_handle(HANDLE handle, FileState& state) {
  BY_HANDLE_FILE_INFORMATION info{};
  // On failure state is left untouched and errno tells why.
  if (!GetFileInformationByHandle(handle, &info)) {
    errno_of_last_error();
    return false;
  }
  FILE_BASIC_INFO basic{};
  // Only this second query gives the change time; if it fails the call still succeeds, with the
  // last write time standing in.
  const bool have_basic = GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic);
  state.volume = info.dwVolumeSerialNumber;
  state.index = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  state.size = (uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  state.links = info.nNumberOfLinks;
  const int64_t written = static_cast<int64_t>((uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) |
                                               info.ftLastWriteTime.dwLowDateTime);
  state.modified_ns = unix_nanoseconds(written);
  state.changed_ns = have_basic ? unix_nanoseconds(basic.ChangeTime.QuadPart) : state.modified_ns;
  state.folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // Pipes, consoles and reparse points such as symbolic links are neither folder nor regular.
  state.regular = !state.folder && GetFileType(handle) == FILE_TYPE_DISK &&
                  (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
  return true;
}

}  // namespace plorvex
