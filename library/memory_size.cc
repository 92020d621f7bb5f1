/*
 * Reads a limit with the memory manager's parser, refusing negative values before the unsigned
 * cast could make them huge.
 */
#include "library/memory_size.h"

#include "codec/common/memory_manager.h"

namespace plorvex {

std::optional<uint64_t> parse_memory_size(const char* text) {
  MemoryLimit limit = 0;
  if (!parse_memory_limit(text, &limit) || limit < 0) return std::nullopt;
  return static_cast<uint64_t>(limit);
}

}  // namespace plorvex
