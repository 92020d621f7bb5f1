#pragma once

// A lower bound on the size of the file a transcoding job will write, for the size rule
// that keeps the input when the rewrite would be larger: when even the smallest file the
// job can write is larger, coding it would only be thrown away.

#include <cstdint>

#include "codec/encode/compressor.h"

namespace plorvex {

// After write_coefficients: true when every file this job can write is larger than size
// bytes and coding it can neither fail nor print anything, so that skipping finish_compress
// changes nothing but the time taken. Holds for Huffman-coded progressive output with
// optimized tables and no tracing, where the first DC scan alone takes at least one bit a
// block, and when no coefficient is too large to code (every value within +-1023, so no DC
// difference or AC value leaves the coder's range whatever the scan). Only the rows below
// each array's first_undef_row are examined: the rows after them were never written and
// are zero.
bool every_output_exceeds(Compressor& c, VirtualBlockArray** arrays, uint64_t size);

}  // namespace plorvex
