// Built by the Layering tests with the include directories of the decoder only: the first
// include, of its own layer, must be found; the second, of the encoder beside it, must not.
// clang-format off
#include "codec/decode/decompressor.h"
#include "codec/encode/compressor.h"
// clang-format on
