#pragma once

// The frame of a file being rewritten: what the compressor takes over from the decompressor
// that read it.

namespace plorvex {

struct Decompressor;
struct Compressor;

// After read_coefficients: the compression defaults for the source's frame, then its size,
// colour space, precision, quantization tables, components and JFIF fields.
void copy_critical_parameters(Decompressor& source, Compressor& c);

}  // namespace plorvex
