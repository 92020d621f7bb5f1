// Progression scripts: the fixed progressive script and the candidate script that the scan
// search codes scan by scan (T.81 G.1.1: spectral selection and successive approximation).

#include <algorithm>
#include <iterator>

#include "codec/encode/compression_params.h"

namespace plorvex {

namespace {

constexpr int32_t simple_min_capacity = 10;
constexpr int32_t search_min_capacity = 64;
// Candidates of one component: DC, two bands per shift, a refinement per further shift, the
// unsplit band and a pair per split point; the chroma ones hold two components and three DC
// scans.
constexpr int32_t luma_candidate_scans = 1 + 2 * (max_luma_al + 1) + max_luma_al + 1 + 2 * split_count;
constexpr int32_t chroma_candidate_scans =
    3 + 4 * (max_chroma_al + 1) + 2 * max_chroma_al + 2 + 4 * split_count;
static_assert(luma_candidate_scans + chroma_candidate_scans == max_candidate_scans);

// Storage for n script entries: the existing storage when it is big enough, else a new
// block of at least `minimum` entries (the old one goes with the permanent pool).
ScanInfo* script_entries(Compressor& c, int32_t n, int32_t minimum) {
  if (c.script_storage == nullptr || c.script_storage_capacity < n) {
    const int32_t capacity = std::max(n, minimum);
    c.script_storage = pool_array<ScanInfo>(c, pool_permanent, static_cast<size_t>(capacity));
    c.script_storage_capacity = capacity;
  }
  return c.script_storage;
}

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

void build_fixed_script(Compressor& c) {
  const int32_t n = c.component_count;
  if (n == 3 && c.color_space == ycbcr) {
    ScriptBuilder b(script_entries(c, 9, simple_min_capacity));
    b.dc_scans(3, 0, 0);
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

// The luminance candidates of component 0: DC, the two bands at Al 0, a refinement and two
// bands per further Al, then the unsplit band and one pair per split point.
void add_luma_candidates(ScriptBuilder& b, CandidateLayout& layout) {
  layout.luma_dc = b.count();
  b.scan(0, 0, 0, 0, 0);
  for (int32_t Al = 0; Al <= max_luma_al; ++Al) {
    if (Al > 0) {
      layout.luma_refinement[Al] = b.count();
      b.scan(0, 1, 63, Al, Al - 1);
    }
    layout.luma_bands[Al] = b.count();
    b.scan(0, 1, band_split_point, 0, Al);
    b.scan(0, band_split_point + 1, 63, 0, Al);
  }
  layout.luma_unsplit = b.count();
  b.scan(0, 1, 63, 0, 0);
  for (int32_t k = 1; k <= split_count; ++k) {
    const int32_t split = split_points[k - 1];
    layout.luma_splits[k] = b.count();
    b.scan(0, 1, split, 0, 0);
    b.scan(0, split + 1, 63, 0, 0);
  }
  layout.luma_end = b.count();
}

// The chrominance candidates of components 1 and 2, laid out like the luminance ones with
// both components side by side, after the interleaved and the two separate DC scans.
void add_chroma_candidates(ScriptBuilder& b, CandidateLayout& layout) {
  layout.chroma_dc_joint = b.count();
  b.two_component_scan(1, 2, 0, 0, 0, 0);
  layout.chroma_dc_separate = b.count();
  b.scan(1, 0, 0, 0, 0);
  b.scan(2, 0, 0, 0, 0);
  for (int32_t Al = 0; Al <= max_chroma_al; ++Al) {
    if (Al > 0) {
      layout.chroma_refinement[Al] = b.count();
      b.scan(1, 1, 63, Al, Al - 1);
      b.scan(2, 1, 63, Al, Al - 1);
    }
    layout.chroma_bands[Al] = b.count();
    for (int32_t component = 1; component <= 2; ++component) {
      b.scan(component, 1, band_split_point, 0, Al);
      b.scan(component, band_split_point + 1, 63, 0, Al);
    }
  }
  layout.chroma_unsplit = b.count();
  b.scan(1, 1, 63, 0, 0);
  b.scan(2, 1, 63, 0, 0);
  for (int32_t k = 1; k <= split_count; ++k) {
    const int32_t split = split_points[k - 1];
    layout.chroma_splits[k] = b.count();
    for (int32_t component = 1; component <= 2; ++component) {
      b.scan(component, 1, split, 0, 0);
      b.scan(component, split + 1, 63, 0, 0);
    }
  }
}

}  // namespace

void simple_progression(Compressor& c) {
  check_state(c, {encoder_start});
  if (c.scan_optimization && search_progression(c)) return;
  build_fixed_script(c);
}

bool search_progression(Compressor& c) {
  check_state(c, {encoder_start});
  c.candidate_layout = CandidateLayout{};
  const bool ycbcr_frame = c.component_count == 3 && c.color_space == ycbcr;
  if (!ycbcr_frame && c.component_count != 1) return false;

  CandidateLayout& layout = c.candidate_layout;
  layout.colour = ycbcr_frame;
  layout.luma_max_al = max_luma_al;
  layout.chroma_max_al = ycbcr_frame ? max_chroma_al : 0;
  ScriptBuilder b(
      script_entries(c, ycbcr_frame ? max_candidate_scans : luma_candidate_scans, search_min_capacity));
  add_luma_candidates(b, layout);
  if (ycbcr_frame) add_chroma_candidates(b, layout);
  layout.scan_count = b.count();
  c.scan_count = b.count();
  c.scan_script = c.script_storage;
  return true;
}

}  // namespace plorvex
