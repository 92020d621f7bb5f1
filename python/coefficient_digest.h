#pragma once

// For tests of the Python module: everything a lossless rewrite must keep (frame size,
// components with their sampling and quantization tables, every block's coefficients) read
// by our own decompressor into one canonical byte string, so two files compare with ==.

#include <cstddef>
#include <cstdint>
#include <string>

namespace plorvex::python {

// Throws RewriteError when the data cannot be read.
std::string coefficient_digest(const uint8_t* data, size_t size);

}  // namespace plorvex::python
