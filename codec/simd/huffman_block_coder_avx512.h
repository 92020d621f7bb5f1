#pragma once

// AVX-512 version of the sequential Huffman block coder (HuffmanBlockCoder), on x86-64 builds
// only (PLORVEX_HAVE_AVX512_BLOCK_CODER): the block sits in two registers and two byte
// permutations put its 64 coefficients in zigzag order, where the SSE2 coder gathers them
// one by one. It writes exactly the bytes of the portable coder and leaves the same bit
// state; vector_block_coder chooses it where vector_prepare_level() allows AVX-512.

#include "codec/simd/vector_kernels.h"

#if defined(__x86_64__)  // compiled by GCC-style target attributes
#define PLORVEX_HAVE_AVX512_BLOCK_CODER 1

namespace plorvex {

bool encode_block_avx512(BitCursor& bits, const CoefBlock& block, int32_t last_dc,
                         const HuffCodeTable& dc_table, const HuffCodeTable& ac_table);

}  // namespace plorvex

#endif
