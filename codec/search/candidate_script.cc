// The candidate script that the scan search codes scan by scan (T.81 G.1.1: spectral
// selection and successive approximation), with the positions of its groups.

#include "codec/encode/script_builder.h"
#include "codec/search/scan_optimization.h"

namespace plorvex {

namespace {

constexpr int32_t search_min_capacity = 64;
// Candidates of one component: DC, two bands per shift, a refinement per further shift, the
// unsplit band and a pair per split point; the chroma ones hold two components and three DC
// scans.
constexpr int32_t luma_candidate_scans = 1 + 2 * (max_luma_al + 1) + max_luma_al + 1 + 2 * split_count;
constexpr int32_t chroma_candidate_scans =
    3 + 4 * (max_chroma_al + 1) + 2 * max_chroma_al + 2 + 4 * split_count;
static_assert(luma_candidate_scans + chroma_candidate_scans == max_candidate_scans);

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

bool search_progression(Compressor& c) {
  check_state(c, {GlobalState::encoder_start});
  c.candidate_layout = CandidateLayout{};
  const bool ycbcr_frame = c.component_count == 3 && c.color_space == ColorSpace::ycbcr;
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
