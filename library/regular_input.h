#pragma once

// Reading a regular file for a rewrite under a memory limit, without reading what the
// limit would refuse anyway.

#include <cstdint>
#include <vector>

namespace plorvex {

enum class RegularInput {
  read,        // bytes hold what the rewrite needs
  over_limit,  // a JPEG file above input_limit_factor times the limit: nothing was read
  failed,      // a read error, errno set
};

// For the regular file open on fd, of size bytes: all of it when it starts like a JPEG file,
// else its first two bytes, which are all the reader's message needs (a huge file that is no
// picture is not read). memory_limit in bytes, 0 for none. A file that shrank meanwhile gives
// what it still held.
RegularInput read_regular_input(int fd, uint64_t size, uint64_t memory_limit, std::vector<uint8_t>& bytes);

}  // namespace plorvex
