#pragma once

// The smallest file (-best) leaves out the JFIF APP0 the writer would add when that marker
// says only what a reader assumes without it.

namespace plorvex {

struct Decompressor;
struct Compressor;

// After the coding is chosen, before write_coefficients: under -best with Huffman coding,
// no JFIF marker when the writer's would carry no density (units 0, equal densities: square
// pixels), the picture is grayscale or YCbCr with the component identifiers 1, 2 and 3 that
// readers take as YCbCr, and no APP0 or Adobe APP14 marker of the input is kept (a kept JFIF
// marker is the user's, and beside an Adobe marker the JFIF one decides the colours).
void omit_empty_jfif(const Decompressor& d, Compressor& c);

}  // namespace plorvex
