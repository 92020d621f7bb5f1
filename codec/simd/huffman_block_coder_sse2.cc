#include "codec/simd/huffman_block_coder_sse2.h"

#ifdef PLORVEX_HAVE_SSE2_BLOCK_CODER

#include <emmintrin.h>

#include "codec/simd/zigzag_block_coding.h"

// Compiled for SSE2 even where the build's baseline lacks it (32-bit x86): it runs only after
// the processor has been found to have it.
#if defined(__GNUC__) || defined(__clang__)
#define PLORVEX_SSE2 __attribute__((target("sse2")))
#define PLORVEX_SSE2_INLINE __attribute__((target("sse2"), always_inline)) inline
#else
#define PLORVEX_SSE2
#define PLORVEX_SSE2_INLINE inline
#endif

namespace plorvex {

namespace {

// Zigzag positions 8g .. 8g + 7 (T.81 Figure A.6) as one vector, one insert each (the
// compiler builds worse code from a list of eight values).
template <int G>
PLORVEX_SSE2_INLINE __m128i zigzag_group(const int16_t* coef) {
  constexpr const int32_t* o = natural_order + 8 * G;
  __m128i v = _mm_cvtsi32_si128(static_cast<uint16_t>(coef[o[0]]));
  v = _mm_insert_epi16(v, coef[o[1]], 1);
  v = _mm_insert_epi16(v, coef[o[2]], 2);
  v = _mm_insert_epi16(v, coef[o[3]], 3);
  v = _mm_insert_epi16(v, coef[o[4]], 4);
  v = _mm_insert_epi16(v, coef[o[5]], 5);
  v = _mm_insert_epi16(v, coef[o[6]], 6);
  return _mm_insert_epi16(v, coef[o[7]], 7);
}

template <int G>
PLORVEX_SSE2_INLINE uint32_t prepare_pair(const int16_t* coef, ZigzagBlock& z) {
  const __m128i v0 = zigzag_group<G>(coef);
  const __m128i v1 = zigzag_group<G + 1>(coef);
  const __m128i s0 = _mm_srai_epi16(v0, 15);
  const __m128i s1 = _mm_srai_epi16(v1, 15);
  _mm_store_si128(reinterpret_cast<__m128i*>(z.magnitudes + 8 * G), _mm_sub_epi16(_mm_xor_si128(v0, s0), s0));
  _mm_store_si128(reinterpret_cast<__m128i*>(z.magnitudes + 8 * G + 8),
                  _mm_sub_epi16(_mm_xor_si128(v1, s1), s1));
  _mm_store_si128(reinterpret_cast<__m128i*>(z.extra_bits + 8 * G), _mm_add_epi16(v0, s0));
  _mm_store_si128(reinterpret_cast<__m128i*>(z.extra_bits + 8 * G + 8), _mm_add_epi16(v1, s1));
  const __m128i zero = _mm_setzero_si128();
  const __m128i is_zero = _mm_packs_epi16(_mm_cmpeq_epi16(v0, zero), _mm_cmpeq_epi16(v1, zero));
  return ~static_cast<uint32_t>(_mm_movemask_epi8(is_zero)) & 0xFFFFu;
}

PLORVEX_SSE2_INLINE void prepare_zigzag(const int16_t* coef, ZigzagBlock& z) {
  const uint64_t mask = uint64_t{prepare_pair<0>(coef, z)} | (uint64_t{prepare_pair<2>(coef, z)} << 16) |
                        (uint64_t{prepare_pair<4>(coef, z)} << 32) |
                        (uint64_t{prepare_pair<6>(coef, z)} << 48);
  z.nonzero = mask & ~uint64_t{1};  // position 0 is the DC coefficient
}

}  // namespace

PLORVEX_SSE2 bool encode_block_sse2(BitCursor& out, const CoefBlock& block, int32_t last_dc,
                                    const HuffCodeTable& dc_table, const HuffCodeTable& ac_table) {
  ZigzagBlock z;
  prepare_zigzag(block.coef, z);
  return code_zigzag_block(out, z, block.coef[0], last_dc, dc_table, ac_table);
}

}  // namespace plorvex

#endif  // PLORVEX_HAVE_SSE2_BLOCK_CODER
