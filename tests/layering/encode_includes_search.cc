// Built by the Layering tests with the include directories of the encoder only: the first
// include, of its own layer, must be found; the second, of the scan search above it, must not.
// clang-format off
#include "codec/encode/compressor.h"
#include "codec/search/scan_optimization.h"
// clang-format on
