#pragma once

// Index arithmetic of the candidate script that scan optimization searches, shared by the
// search itself and by the master's shift substitution.

#include <cstdint>

#include "codec/encode/compressor.h"

namespace plorvex {

// Positions in the candidate script, read from the shape counts that search_progression
// wrote. For the 64-scan YCbCr script: luma_end 23, luma_unsplit 12, chroma_ac_base 26,
// chroma_unsplit 42; for the 23-scan grayscale script the chrominance positions lie at or
// beyond the end of the script.
struct CandidateShape {
  int luma_end;        // Y: first scan after the luminance candidates
  int luma_unsplit;    // L: the unsplit luminance AC scan
  int chroma_ac_base;  // b: first chrominance AC scan
  int chroma_unsplit;  // S: first unsplit chrominance AC scan
};

CandidateShape candidate_shape(const Compressor& c);

// Al with which scan scan_index of the candidate script is coded: the unsplit and split AC
// scans (L <= index < Y and S <= index < scan_count) take the shift the search has chosen,
// every other scan keeps the Al written in the script.
int shift_substitution_al(const Compressor& c, int scan_index, int written_al);

}  // namespace plorvex
