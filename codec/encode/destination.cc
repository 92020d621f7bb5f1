/*
 * Copies a byte run of any length into the destination's buffer, in pieces no larger than its free
 * space.
 */
#include "codec/encode/destination.h"

#include <algorithm>
#include <cstring>

#include "codec/encode/compressor.h"

namespace plorvex {

void DestinationManager::put_bytes(Compressor& c, const uint8_t* data, uint64_t count) {
  while (count > 0) {
    if (free_bytes == 0) make_room(c);
    const uint32_t chunk = static_cast<uint32_t>(std::min<uint64_t>(count, free_bytes));
    std::memcpy(next_byte, data, chunk);
    next_byte += chunk;
    free_bytes -= chunk;
    data += chunk;
    count -= chunk;
  }
  // Leaves room for writers that store at next_byte directly.
  if (free_bytes == 0) make_room(c);
}

}  // namespace plorvex
