#pragma once

// The smallest Huffman-coded file: besides the job's own coding (the scan search's result
// under the tuned defaults), candidate frames are built from the same coefficients and the
// smallest is written. The candidates are the fixed progressive script, sequential coding
// (interleaved and one scan per component, with shared and separate tables), and a
// progressive script whose AC bands, shifts and refinements are chosen per component from
// every band's exact symbol counts, with DC scans interleaved or not. Sizes are those of the
// coded scans, never estimates; ties keep the job's own coding.

#include "codec/encode/compressor.h"

namespace plorvex {

// In place of the job's passes, after write_coefficients and the markers: writes the frame
// and its scans (not EOI) to the job's destination.
void write_best_frame(Compressor& c);

}  // namespace plorvex
