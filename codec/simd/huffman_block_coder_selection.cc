// The choice among the vector versions of the sequential Huffman block coder.

#include "codec/simd/huffman_block_coder_avx512.h"
#include "codec/simd/huffman_block_coder_sse2.h"
#include "codec/simd/processor_features.h"
#include "codec/simd/vector_kernels.h"

namespace plorvex {

// The widest built coder at or below the level the AC preparation routines may use, so that
// forcing a lower level with a JSIMD_ variable turns the wider coder off too.
HuffmanBlockCoder vector_block_coder() {
  if (!can_vector_encode_block()) return nullptr;
#ifdef PLORVEX_HAVE_AVX512_BLOCK_CODER
  if (vector_prepare_level() == VectorLevel::avx512) return encode_block_avx512;
#endif
#ifdef PLORVEX_HAVE_SSE2_BLOCK_CODER
  return encode_block_sse2;
#else
  return nullptr;
#endif
}

}  // namespace plorvex
