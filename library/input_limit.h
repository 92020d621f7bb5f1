#pragma once

#include <cstdint>

namespace plorvex {

// The coefficient arrays, which the memory limit bounds, take 128 bytes a block; image data
// that takes more than 16 times that in the file (2 KB a block) is not real image data.
// So an input above this multiple of the limit belongs to no image whose arrays fit the
// limit, except one buried in other segments, and stopping there leaves the arrays' own
// check ("Backing store not supported") to speak for every real image.
inline constexpr uint64_t input_limit_factor = 16;

}  // namespace plorvex
