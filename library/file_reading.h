#pragma once

// Files opened for reading as the rewrite needs them on every system: binary (no line-end
// translation), not inherited by child processes, and on Windows shared with a rename or
// replacement of the same name, so that a file can be replaced while it is still open.
// Each system has its own implementation file (file_reading.cc, file_reading_windows.cc).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace plorvex {

// A descriptor, or -1 with errno set.
int open_for_reading(const std::string& path);
// A stream, or nullptr with errno set.
std::FILE* open_stream_for_reading(const std::string& path);
// Up to size bytes from offset on: the count, or -1 with errno set. (On Windows it moves the
// descriptor's position: a descriptor is read with this call or with read_some, not both.)
int64_t read_at(int fd, uint8_t* bytes, size_t size, uint64_t offset);
// Up to size bytes from the descriptor's position: the count, or -1 with errno set.
int64_t read_some(int fd, uint8_t* bytes, size_t size);
void close_descriptor(int fd);

}  // namespace plorvex
