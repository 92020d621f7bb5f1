#pragma once

// Sizes of the AC scans of one component for every band at once: for one successive-
// approximation step (a first scan at shift Al, or the refinement from Al + 1 to Al) the
// symbol counts of the scan of each band Ss..Se (1 <= Ss <= Se <= 63) are gathered in one pass
// over the blocks, and each band's scan size follows from its optimal table. The counts are
// exact (end-of-band runs across blocks and restart intervals included) but for the runs a
// refinement scan ends early when its pending correction bits fill their buffer; the size adds
// the table, the scan header and the restart markers, and estimates the stuffed bytes.

#include <cstdint>
#include <vector>

#include "codec/common/records.h"

namespace plorvex {

inline constexpr int last_ac = 63;

// The blocks of one component as a single-component scan codes them.
struct ComponentBlocks {
  const CoefBlock* const* rows = nullptr;  // blocks_down rows of blocks_across blocks
  uint32_t blocks_across = 0;
  uint32_t blocks_down = 0;
  uint32_t restart_blocks = 0;  // restart interval of its scans in blocks; 0: none
};

// Estimated bytes of the scan of band Ss..Se, at [Ss * 64 + Se]; other entries unused.
using BandSizes = std::vector<uint64_t>;

// Symbol counts of one band's scan, indexed by symbol value: for a cross-check of the
// gathering against the encoder's.
using BandSymbolCounts = std::vector<uint64_t>;

// Sizes for Ss in first_ss .. last_ss and every Se >= Ss, into sizes (64 * 64 entries,
// filled where Ss is in range). The pass over the blocks costs nearly the same for any range,
// and the tables under 1 MiB for the whole one.
void gather_band_sizes(const ComponentBlocks& blocks, int32_t Al, bool refinement, int first_ss, int last_ss,
                       BandSizes& sizes);

// The symbol counts (256 entries) and extra bits of the scan of one band, as the gathering
// finds them.
void gather_band_counts(const ComponentBlocks& blocks, int32_t Al, bool refinement, int Ss, int Se,
                        BandSymbolCounts& counts, uint64_t& extra_bits);

}  // namespace plorvex
