#pragma once

// The once-per-process choice between portable and vector routines of the entropy encoders;
// safe to query from several threads at once.

#include <cstdint>

namespace plorvex {

enum ProcessorFeature : uint32_t {
  feature_mmx = 0x01,
  feature_3dnow = 0x02,
  feature_sse = 0x04,
  feature_sse2 = 0x08,
  feature_avx2 = 0x80,
};

// True when the vector Huffman block coder may be used.
bool can_vector_encode_block();
// True when the vector AC preparation routines of the progressive encoder may be used.
bool can_vector_prepare_coefficients();

}  // namespace plorvex
