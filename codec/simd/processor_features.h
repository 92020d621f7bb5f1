#pragma once

// The once-per-process choice between portable and vector routines of the entropy encoders;
// safe to query from several threads at once.

#include <cstdint>

namespace plorvex {

// Only the features some routine needs: no routine uses MMX, 3DNow! or SSE alone.
// Unscoped on purpose: the features are bits of one mask.
enum ProcessorFeature : uint32_t {
  feature_sse2 = 0x08,
  feature_avx2 = 0x80,
  // AVX-512 F, BW and VBMI, with the opmask and ZMM state saved by the operating system.
  feature_avx512 = 0x100,
  // The operating system saves both the XMM and the YMM state, which routines on 256-bit
  // registers need; the AVX2 bit itself counts with either (it decides nothing alone).
  feature_ymm_state = 0x200,
};

// The widest set of vector instructions that a family of routines may use.
enum class VectorLevel { none, sse2, avx2, avx512 };

// True when the vector Huffman block coder may be used.
bool can_vector_encode_block();
// True when the AC preparation routines of the progressive encoders may be vector ones: the
// choice holds SSE2.
bool can_vector_prepare_coefficients();
// Which vector AC preparation routines to use: none unless the choice holds SSE2, else the
// widest whose features it holds (AVX-512, then AVX2 with its register state, then SSE2),
// so that forcing a lower level with a JSIMD_ variable turns the wider routines off.
VectorLevel vector_prepare_level();
// The level that a set of ProcessorFeature bits allows, by the rule above.
VectorLevel widest_vector_level(uint32_t features);

}  // namespace plorvex
