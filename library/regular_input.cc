/*
 * Peeks at a file's first two bytes to decide how much of it to load. read_regular_input refuses
 * an over-limit JPEG file before bytes is resized, and otherwise has read_start fill bytes from
 * offset 0 again, peeked bytes included.
 */
#include "library/regular_input.h"

#include <cerrno>

#include "codec/common/markers.h"
#include "library/file_reading.h"
#include "library/input_limit.h"

namespace plorvex {

namespace {

// The first size bytes of the file; false (errno set) on a read error.
bool read_start(int fd, uint64_t size, std::vector<uint8_t>& bytes) {
  bytes.resize(size);
  size_t held = 0;
  while (held < bytes.size()) {
    const int64_t got = read_at(fd, bytes.data() + held, bytes.size() - held, held);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;  // the file shrank while being read
    held += static_cast<size_t>(got);
  }
  // Drops the zeros that resize put past a shrunken file's end.
  bytes.resize(held);
  return true;
}

}  // namespace

RegularInput read_regular_input(int fd, uint64_t size, uint64_t memory_limit, std::vector<uint8_t>& bytes) {
  uint8_t start[2] = {};
  // A peek that fails counts as no JPEG start; read_start then reads the same bytes again and
  // reports an error that persists.
  const bool jpeg_start =
      read_at(fd, start, sizeof start, 0) == 2 && start[0] == marker_prefix && start[1] == marker_soi;
  if (jpeg_start && memory_limit != 0 && size > memory_limit * input_limit_factor)
    return RegularInput::over_limit;
  return read_start(fd, jpeg_start ? size : std::min<uint64_t>(2, size), bytes) ? RegularInput::read
                                                                                : RegularInput::failed;
}

}  // namespace plorvex
