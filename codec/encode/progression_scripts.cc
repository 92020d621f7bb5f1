// The fixed progressive script (T.81 G.1.1: spectral selection and successive
// approximation), or the scan search's candidate script when a search is installed.

#include <algorithm>

#include "codec/encode/compression_params.h"
#include "codec/encode/scan_search.h"
#include "codec/encode/script_builder.h"

namespace plorvex {

namespace {

// Floor for the allocation: a one-component script needs 5 entries but gets room for 10, so a
// later 9-entry YCbCr script reuses the same array.
constexpr int32_t simple_min_capacity = 10;

void build_fixed_script(Compressor& c) {
  const int32_t n = c.component_count;
  if (n == 3 && c.color_space == ColorSpace::ycbcr) {
    ScriptBuilder b(script_entries(c, 9, simple_min_capacity));
    b.dc_scans(3, 0, 0);
    // Luma AC first goes out without its two low bits, in bands 1-8 and 9-63; the 2,1 and 1,0
    // scans each add one bit, so they must follow both bands.
    b.scan(0, 1, 8, 0, 2);
    b.scan(1, 1, 8, 0, 0);
    b.scan(2, 1, 8, 0, 0);
    b.scan(0, 9, 63, 0, 2);
    b.scan(0, 1, 63, 2, 1);
    b.scan(0, 1, 63, 1, 0);
    b.scan(1, 9, 63, 0, 0);
    b.scan(2, 9, 63, 0, 0);
    c.scan_count = b.count();
  } else {
    // Four AC scans per component plus one shared DC scan, or one DC scan each when the components
    // exceed a single scan: n = 3 gives 13.
    const int32_t total = n <= max_scan_components ? 4 * n + 1 : 5 * n;
    ScriptBuilder b(script_entries(c, total, simple_min_capacity));
    b.dc_scans(n, 0, 0);
    b.component_scans(n, 1, 8, 0, 2);
    b.component_scans(n, 9, 63, 0, 2);
    b.component_scans(n, 1, 63, 2, 1);
    b.component_scans(n, 1, 63, 1, 0);
    c.scan_count = b.count();
  }
  c.scan_script = c.script_storage;
}

}  // namespace

// Growing copies nothing, so callers must refill the entries and set scan_script again.
ScanInfo* script_entries(Compressor& c, int32_t n, int32_t minimum) {
  if (c.script_storage == nullptr || c.script_storage_capacity < n) {
    const int32_t capacity = std::max(n, minimum);
    c.script_storage = pool_array<ScanInfo>(c, pool_permanent, static_cast<size_t>(capacity));
    c.script_storage_capacity = capacity;
  }
  return c.script_storage;
}

void simple_progression(Compressor& c) {
  check_state(c, {GlobalState::encoder_start});
  if (c.params.scan_optimization && c.params.scan_search != nullptr &&
      c.params.scan_search->install_candidate_script(c))
    return;
  build_fixed_script(c);
}

}  // namespace plorvex
