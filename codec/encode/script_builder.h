#pragma once

// Building a scan script into the compressor's script storage, scan by scan.

#include <cstdint>

#include "codec/encode/compressor.h"

namespace plorvex {

// Storage for n script entries: the existing storage when it is big enough, else a new
// block of at least `minimum` entries (the old one goes with the permanent pool).
ScanInfo* script_entries(Compressor& c, int32_t n, int32_t minimum);

// Appends scans to a script under construction.
class ScriptBuilder {
 public:
  explicit ScriptBuilder(ScanInfo* entries) : next_(entries), first_(entries) {}

  void scan(int32_t component, int32_t Ss, int32_t Se, int32_t Ah, int32_t Al) {
    *next_++ = ScanInfo{1, {component, 0, 0, 0}, Ss, Se, Ah, Al};
  }

  void two_component_scan(int32_t first, int32_t second, int32_t Ss, int32_t Se, int32_t Ah, int32_t Al) {
    *next_++ = ScanInfo{2, {first, second, 0, 0}, Ss, Se, Ah, Al};
  }

  // One DC scan of all n components in frame order, or one per component above four.
  void dc_scans(int32_t n, int32_t Ah, int32_t Al) {
    if (n <= max_scan_components) {
      ScanInfo& entry = *next_++;
      entry = ScanInfo{n, {0, 0, 0, 0}, 0, 0, Ah, Al};
      for (int32_t i = 0; i < n; ++i) entry.component_indexes[i] = i;
    } else {
      for (int32_t i = 0; i < n; ++i) scan(i, 0, 0, Ah, Al);
    }
  }

  void component_scans(int32_t n, int32_t Ss, int32_t Se, int32_t Ah, int32_t Al) {
    for (int32_t i = 0; i < n; ++i) scan(i, Ss, Se, Ah, Al);
  }

  // Number of scans appended so far: also the index of the next one.
  int32_t count() const { return static_cast<int32_t>(next_ - first_); }

 private:
  ScanInfo* next_;
  ScanInfo* first_;
};

}  // namespace plorvex
