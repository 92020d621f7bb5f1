#pragma once

// Where each group of candidates sits in the script that the scan search codes scan by scan.
// The script builder records these positions as it appends the scans; the search's choice
// rules, its shift substitution and its final copy read them by name.
//
// For a YCbCr frame (64 scans): luma DC 0; luma bands (1-8, 9-63) at shift 0 in 1-2; for shift
// a = 1 .. 3 the refinement from a to a - 1 in 3a and the bands at a in 3a + 1, 3a + 2; the
// unsplit luma band 12; split pairs 13-14, 15-16, ... 21-22 for the split points 2, 8, 5, 12,
// 18; the joint chroma DC 23 and the separate ones 24-25; chroma bands of components 1 and 2
// at shift 0 in 26-29; for shift a = 1, 2 the two refinements in 30-31 and 36-37 and the bands
// in 32-35 and 38-41; the unsplit chroma bands 42-43; split quadruples from 44 to 63. A
// one-component frame has the 23 luma scans only.

#include <cstdint>

namespace plorvex {

// Successive-approximation shifts the search tries, and its spectral split points in trial
// order.
inline constexpr int32_t max_luma_al = 3;
inline constexpr int32_t max_chroma_al = 2;
inline constexpr int32_t split_count = 5;
inline constexpr int32_t split_points[split_count] = {2, 8, 5, 12, 18};
// The bands of each shift trial end at the split point of trial band_split_trial, so that
// trial, at the chosen shift, takes the chosen shift's bands instead of coding them again.
inline constexpr int32_t band_split_trial = 2;
inline constexpr int32_t band_split_point = split_points[band_split_trial - 1];
// Length of the YCbCr candidate script, the longer one.
inline constexpr int max_candidate_scans = 64;

struct CandidateLayout {
  int32_t scan_count = 0;  // 0: no candidate script is in force
  int32_t luma_max_al = 0;
  int32_t chroma_max_al = 0;  // 0 for a one-component frame
  bool colour = false;        // the chroma candidates follow the luma ones
  // Luma (component 0).
  int32_t luma_dc = 0;
  int32_t luma_bands[max_luma_al + 1] = {};       // first of the bands 1-8 and 9-63 at shift a
  int32_t luma_refinement[max_luma_al + 1] = {};  // refinement from shift a to a - 1 (a >= 1)
  int32_t luma_unsplit = 0;                       // band 1-63 at the chosen shift
  int32_t luma_splits[split_count + 1] = {};      // first of the pair for split k (k >= 1)
  int32_t luma_end = 0;                           // first scan after the luma candidates
  // Chroma (components 1 and 2, side by side).
  int32_t chroma_dc_joint = 0;                        // one scan of both components
  int32_t chroma_dc_separate = 0;                     // first of one scan per component
  int32_t chroma_bands[max_chroma_al + 1] = {};       // first of the four bands at shift a
  int32_t chroma_refinement[max_chroma_al + 1] = {};  // first of the two refinements to a - 1
  int32_t chroma_unsplit = 0;                         // first of the two unsplit bands
  int32_t chroma_splits[split_count + 1] = {};        // first of the four scans of split k
};

}  // namespace plorvex
