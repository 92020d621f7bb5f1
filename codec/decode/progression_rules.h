#pragma once

// The rules every progressive scan must follow, whatever its entropy coding (ITU T.81
// G.1.1.1): valid spectral band and successive-approximation parameters, and a
// per-coefficient record of the bit position each scan left behind.

#include "codec/decode/decompressor.h"

namespace plorvex {

// Fatal message 16 unless Ss, Se, Ah, Al and the component count describe a valid
// progressive scan.
void check_progressive_parameters(Decompressor& d);

// Checks the scan against coef_status (warning 115 for each coefficient whose previous
// scans do not end at the scan's Ah, and for an AC scan of a component whose DC has not
// been sent) and records the scan's Al for every coefficient it codes.
void update_progression_status(Decompressor& d);

}  // namespace plorvex
