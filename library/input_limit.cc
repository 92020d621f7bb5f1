/*
 * Chooses the memory limit: a max_memory that is set wins, even at 0, and a JPEGMEM that does not
 * parse or is not positive counts as no limit.
 */
#include "library/input_limit.h"

#include <cstdlib>

#include "codec/common/memory_manager.h"

namespace plorvex {

uint64_t memory_limit_bytes(const RewriteOptions& options) {
  if (options.max_memory) return *options.max_memory;
  MemoryLimit limit = 0;
  const char* env = std::getenv("JPEGMEM");
  if (env != nullptr && parse_memory_limit(env, &limit) && limit > 0) return static_cast<uint64_t>(limit);
  return 0;
}

}  // namespace plorvex
