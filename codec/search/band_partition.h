#pragma once

// The cheapest progression of a component's AC coefficients 1..63: first scans over bands,
// each at a shift of its own, and refinement scans bringing every coefficient back to full
// precision one bit at a time, over bands of their own (a refinement band may span several
// first bands, as long as all its coefficients stand at the same bit). The AC scans of one
// component cost the same whatever the other components' scans are, so the progression is
// found for each component alone, by dynamic programming over the split points.

#include <cstdint>
#include <vector>

#include "codec/search/band_statistics.h"

namespace plorvex {

inline constexpr int32_t max_band_al = 3;

// One AC scan of the component.
struct Band {
  int32_t Ss;
  int32_t Se;
  int32_t Ah;
  int32_t Al;
};

// first[Al]: sizes of first scans at shift Al; refinement[a]: sizes of the refinement scans
// from a + 1 to a. Returns the scans in a valid order (first scans by Ss, then the
// refinements from the highest bit down), and their estimated total in *total.
std::vector<Band> cheapest_progression(const BandSizes (&first)[max_band_al + 1],
                                       const BandSizes (&refinement)[max_band_al], uint64_t* total);

}  // namespace plorvex
