#include "codec/simd/huffman_block_coder_avx512.h"

#ifdef PLORVEX_HAVE_AVX512_BLOCK_CODER

#include <immintrin.h>

#include "codec/simd/zigzag_block_coding.h"

// Compiled for AVX-512 by function attribute rather than by file flags, so that nothing else
// in this file (inline library code the linker may share) needs the instructions.
#define PLORVEX_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi")))

namespace plorvex {

namespace {

// Bytes 2p and 2p + 1 are the bytes of the coefficient at zigzag position p within the 128
// bytes of a block: the first 64 bring positions 0 .. 31 to the front, the next 64 positions
// 32 .. 63.
struct ZigzagBytes {
  alignas(64) uint8_t index[128];
};

constexpr ZigzagBytes make_zigzag_bytes() {
  ZigzagBytes t{};
  for (int p = 0; p < 64; ++p) {
    t.index[2 * p] = static_cast<uint8_t>(2 * natural_order[p]);
    t.index[2 * p + 1] = static_cast<uint8_t>(2 * natural_order[p] + 1);
  }
  return t;
}

constexpr ZigzagBytes zigzag_bytes = make_zigzag_bytes();

}  // namespace

PLORVEX_AVX512 bool encode_block_avx512(BitCursor& out, const CoefBlock& block, int32_t last_dc,
                                        const HuffCodeTable& dc_table, const HuffCodeTable& ac_table) {
  const __m512i low = _mm512_loadu_si512(block.coef);
  const __m512i high = _mm512_loadu_si512(block.coef + 32);
  ZigzagBlock z;
  uint64_t nonzero = 0;
  for (int h = 0; h < 2; ++h) {
    const __m512i index = _mm512_load_si512(zigzag_bytes.index + 64 * h);
    const __m512i v = _mm512_permutex2var_epi8(low, index, high);
    // |v| in 16-bit wrap-around arithmetic (32768 for -32768), and v - 1 for a negative v.
    _mm512_store_si512(z.magnitudes + 32 * h, _mm512_abs_epi16(v));
    _mm512_store_si512(z.extra_bits + 32 * h, _mm512_add_epi16(v, _mm512_srai_epi16(v, 15)));
    nonzero |= uint64_t{_mm512_test_epi16_mask(v, v)} << (32 * h);
  }
  z.nonzero = nonzero & ~uint64_t{1};  // position 0 is the DC coefficient
  return code_zigzag_block(out, z, block.coef[0], last_dc, dc_table, ac_table);
}

}  // namespace plorvex

#endif  // PLORVEX_HAVE_AVX512_BLOCK_CODER
