#pragma once

// Lists the marker segments of a JPEG file without decoding it, so tests can check the
// structure the writer chose (frame kind, scans, restart intervals).

#include <cstddef>
#include <cstdint>
#include <vector>

namespace plorvex::test {

struct Segment {
  uint8_t marker = 0;            // second marker byte, e.g. 0xC2 for SOF2
  std::vector<uint8_t> payload;  // bytes after the length field
  uint32_t restart_markers = 0;  // for SOS: RSTn markers met in the scan's entropy-coded data
};

// Walks the file from SOI to EOI (or its end). Stops at the first byte that is not a
// marker where one must be.
std::vector<Segment> list_segments(const std::vector<uint8_t>& bytes);

// One scan as the file announces it, with the restart interval in force for it.
struct ScanHeader {
  std::vector<int> component_ids;
  int Ss = 0, Se = 0, Ah = 0, Al = 0;
  uint32_t restart_interval = 0;
  uint32_t restart_markers = 0;
};

std::vector<ScanHeader> list_scans(const std::vector<uint8_t>& bytes);

}  // namespace plorvex::test
