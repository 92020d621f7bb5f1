/*
 * Maps the reading calls directly onto their POSIX counterparts, with fopen for streams.
 */
#include "library/file_reading.h"

#include <fcntl.h>
#include <unistd.h>

namespace plorvex {

int open_for_reading(const std::string& path) { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); }

std::FILE* open_stream_for_reading(const std::string& path) { return std::fopen(path.c_str(), "rb"); }

int64_t read_at(int fd, uint8_t* bytes, size_t size, uint64_t offset) {
  // pread leaves the descriptor's position alone, so this can be mixed with read_some.
  return ::pread(fd, bytes, size, static_cast<off_t>(offset));
}

int64_t read_some(int fd, uint8_t* bytes, size_t size) { return ::read(fd, bytes, size); }

void close_descriptor(int fd) { ::close(fd); }

}  // namespace plorvex
