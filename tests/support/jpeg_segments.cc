/*
 * Splits a JPEG into its marker segments by following the length fields, then reads the scan
 * headers out of the SOS segments. Broken or truncated input raises no error: the walk ends and
 * the segments gathered so far are returned.
 */
#include "support/jpeg_segments.h"

namespace plorvex::test {

namespace {

constexpr uint8_t soi = 0xD8, eoi = 0xD9, sos = 0xDA, dri = 0xDD;

bool is_restart(uint8_t marker) { return marker >= 0xD0 && marker <= 0xD7; }

}  // namespace

std::vector<Segment> list_segments(const std::vector<uint8_t>& bytes) {
  std::vector<Segment> segments;
  size_t at = 0;
  while (at + 1 < bytes.size()) {
    if (bytes[at] != 0xFF) break;
    uint8_t marker = bytes[at + 1];
    // Skips one byte only, because the second 0xFF may itself begin the marker.
    if (marker == 0xFF) {  // fill byte before a marker
      ++at;
      continue;
    }
    at += 2;
    Segment segment;
    segment.marker = marker;
    // These two markers have no length field, so the next marker follows directly.
    if (marker == soi || marker == eoi) {
      segments.push_back(segment);
      if (marker == eoi) break;
      continue;
    }
    if (at + 2 > bytes.size()) break;
    // The length is big-endian and counts its own two bytes: 00 05 means a payload of 3 bytes.
    const size_t length = size_t{bytes[at]} << 8 | bytes[at + 1];
    if (length < 2 || at + length > bytes.size()) break;
    segment.payload.assign(bytes.begin() + long(at) + 2, bytes.begin() + long(at + length));
    at += length;
    if (marker == sos) {
      // Entropy-coded data runs to the next marker other than a stuffed zero or RSTn.
      while (at + 1 < bytes.size()) {
        // FF 00 is a coded data byte and is skipped whole; of FF FF only the first byte is, as the
        // second may start a marker.
        if (bytes[at] != 0xFF) {
          ++at;
        } else if (bytes[at + 1] == 0x00 || bytes[at + 1] == 0xFF) {
          at += bytes[at + 1] == 0x00 ? 2 : 1;
        } else if (is_restart(bytes[at + 1])) {
          ++segment.restart_markers;
          at += 2;
        } else {
          break;
        }
      }
    }
    segments.push_back(std::move(segment));
  }
  return segments;
}

std::vector<ScanHeader> list_scans(const std::vector<uint8_t>& bytes) {
  std::vector<ScanHeader> scans;
  uint32_t interval = 0;
  for (const Segment& segment : list_segments(bytes)) {
    const std::vector<uint8_t>& p = segment.payload;
    // An interval holds for all following scans until another DRI replaces it.
    if (segment.marker == dri && p.size() >= 2) interval = uint32_t{p[0]} << 8 | p[1];
    if (segment.marker != sos || p.empty()) continue;
    ScanHeader scan;
    const size_t count = p[0];
    // The payload is a count, two bytes per component and three closing bytes, so 3 components
    // need 10 bytes.
    if (p.size() < 1 + 2 * count + 3) continue;
    for (size_t i = 0; i < count; ++i) scan.component_ids.push_back(p[1 + 2 * i]);
    scan.Ss = p[1 + 2 * count];
    scan.Se = p[2 + 2 * count];
    // One byte holds both values: 0x21 gives Ah 2 and Al 1.
    scan.Ah = p[3 + 2 * count] >> 4;
    scan.Al = p[3 + 2 * count] & 15;
    scan.restart_interval = interval;
    scan.restart_markers = segment.restart_markers;
    scans.push_back(scan);
  }
  return scans;
}

}  // namespace plorvex::test
