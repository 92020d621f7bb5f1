#pragma once

// SSE2 version of the sequential Huffman block coder (HuffmanBlockCoder): it writes exactly
// the bytes of the portable coder and leaves the same bit state. Defined on x86 builds only,
// where PLORVEX_HAVE_SSE2_BLOCK_CODER is set; vector_block_coder decides at run time.

#include "codec/simd/vector_kernels.h"

#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
#define PLORVEX_HAVE_SSE2_BLOCK_CODER 1

namespace plorvex {

bool encode_block_sse2(BitCursor& bits, const CoefBlock& block, int32_t last_dc,
                       const HuffCodeTable& dc_table, const HuffCodeTable& ac_table);

}  // namespace plorvex

#endif
