/*
 * Walks a JPEG's segments up to SOS or EOI, recording payload positions without copying; a
 * malformed segment ends the walk but keeps those found before it.
 */
#include "metadata/header_segments.h"

#include "codec/common/markers.h"

namespace plorvex {

std::vector<HeaderSegment> header_segments(const uint8_t* jpeg, size_t size) {
  std::vector<HeaderSegment> segments;
  if (size < 4 || jpeg[0] != marker_prefix || jpeg[1] != marker_soi) return segments;
  for (size_t at = 2; at + 4 <= size;) {
    if (jpeg[at] != marker_prefix) break;
    const uint8_t code = jpeg[at + 1];
    if (code == marker_prefix) {
      ++at;  // fill byte
      continue;
    }
    if (code == marker_sos || code == marker_eoi) break;
    const size_t length = (size_t{jpeg[at + 2]} << 8) | jpeg[at + 3];
    // The length counts its own two bytes, so 16 means 14 of payload. The subtraction cannot wrap,
    // since at + 4 <= size.
    if (length < 2 || length > size - at - 2) break;
    segments.push_back({code, at, at + 4, length - 2});
    at += 2 + length;
  }
  return segments;
}

}  // namespace plorvex
