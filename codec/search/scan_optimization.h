#pragma once

// The shift substitution of the scan search, which the master applies to the candidate script,
// and the rule that ends its split trials.

#include <cstdint>

#include "codec/encode/compressor.h"

namespace plorvex {

// Al with which scan scan_index of the candidate script is coded: the unsplit and split AC
// scans of luma and chroma take the shift the search has chosen, every other scan keeps the Al
// written in the script.
int shift_substitution_al(const Compressor& c, int scan_index, int written_al);

// Whether the split trials stop after trial k (1 .. split_count), best_split being the best
// of the unsplit scans (0) and the trials so far.
bool split_trials_end(int k, int best_split);

}  // namespace plorvex
