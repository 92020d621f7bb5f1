#pragma once

#include <cstdint>
#include <string>

#include "plorvex/rewrite.h"

namespace plorvex {

// The coefficient arrays, which the memory limit bounds, take 128 bytes a block; image data
// that takes more than 16 times that in the file (2 KB a block) is not real image data.
// So an input above this multiple of the limit belongs to no image whose arrays fit the
// limit, except one buried in other segments, and stopping there leaves the arrays' own
// check ("Backing store not supported") to speak for every real image.
inline constexpr uint64_t input_limit_factor = 16;

// The memory limit a rewrite with options works under: options.max_memory, else JPEGMEM's;
// in bytes, 0 for none.
uint64_t memory_limit_bytes(const RewriteOptions& options);

// Why such an input is refused, with the figures, after "memory allocation failure: ".
inline std::string input_over_limit_reason(uint64_t memory_limit) {
  return "the input is larger than " + std::to_string(memory_limit * input_limit_factor) + " bytes (" +
         std::to_string(input_limit_factor) + " times the memory limit of " + std::to_string(memory_limit) +
         " bytes), too large for its coefficients to fit the limit";
}

}  // namespace plorvex
