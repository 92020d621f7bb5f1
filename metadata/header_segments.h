#pragma once

// The marker segments of a JPEG file's header, from SOI up to the first SOS: where each
// lies, so that metadata can be found in an input or patched in a finished output.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace plorvex {

struct HeaderSegment {
  uint8_t code = 0;    // the marker's second byte (0xE2 for APP2)
  size_t at = 0;       // offset of the marker's 0xFF in the file
  size_t payload = 0;  // offset of the payload, after the two length bytes
  size_t length = 0;   // payload bytes
};

// Every complete segment before SOS (or EOI); stops at the first byte that does not start a
// marker or a segment that runs past the end.
std::vector<HeaderSegment> header_segments(const uint8_t* jpeg, size_t size);

}  // namespace plorvex
