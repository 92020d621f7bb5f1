#pragma once

// What the Windows implementations share: file names passed to the wide calls (the tool's
// names are UTF-8, as its manifest makes the process's code page), Windows error codes as
// the errno values the other systems report, and a handle's state.

#ifdef _WIN32

#include <windows.h>

#include <string>

#include "library/file_state.h"

namespace plorvex {

std::wstring wide_name(const std::string& utf8);
std::string utf8_name(const wchar_t* wide);
// errno's value for a Windows error code, so that messages read as on the other systems.
int errno_of(DWORD windows_error);
// Sets errno from GetLastError() and returns it.
int errno_of_last_error();
// The state of an open handle; false (errno set) when it cannot be asked.
bool state_of_handle(HANDLE handle, FileState& state);
// 100-nanosecond intervals since 1601, as nanoseconds since 1970.
int64_t unix_nanoseconds(int64_t windows_time);
int64_t windows_time_of(int64_t unix_nanoseconds);

}  // namespace plorvex

#endif
