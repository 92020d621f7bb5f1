#pragma once

// The scan search over the candidate script: the module the encoder calls, its steps, and
// the rule that ends its split trials.

#include <cstdint>

#include "codec/encode/compressor.h"

namespace plorvex {

// The rules rarely leave more candidates open than this: further threads mostly code scans
// ahead that are never asked for, adding processor time without saving wall time.
inline constexpr int32_t max_search_threads = 6;

// Installs the search into a compressor before set_defaults, so that its defaults plan the
// candidate script and its jobs code it under the search.
void use_scan_search(Compressor& c);

// Builds the candidate script of the scan search (one component, or three in YCbCr).
bool search_progression(Compressor& c);

// Steps of the search, reachable on their own for tests.
void setup_scan_search(Compressor& c);
void start_candidate_scan(Compressor& c);
void end_candidate_scan(Compressor& c);
// n is the index of the next scan: the choice rules for the scans coded so far.
void choose_scans(Compressor& c, int n);
// When another thread has coded the scan, takes its buffer and does what the end of its
// output pass does (true); false: run the passes.
bool take_parallel_scan(Compressor& c);

// Whether the split trials stop after trial k (1 .. split_count), best_split being the best
// of the unsplit scans (0) and the trials so far.
bool split_trials_end(int k, int best_split);

}  // namespace plorvex
