#include "codec/simd/huffman_block_coder_sse2.h"

#ifdef PLORVEX_HAVE_SSE2_BLOCK_CODER

#include <emmintrin.h>

#include <bit>

#include "codec/simd/processor_features.h"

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

constexpr int symbol_zero_run = 0xF0;  // sixteen zero coefficients (ZRL)
constexpr int symbol_end_of_block = 0x00;
constexpr int max_ac_category = 15;  // category 16 would name another symbol's number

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

// The coefficients in zigzag order, prepared for emission: magnitudes, extra bits (the value,
// or value - 1 for a negative one, whose low s bits T.81 F.1.2.2 appends) and the positions
// that are non-zero.
struct ZigzagBlock {
  alignas(16) uint16_t magnitudes[64];
  alignas(16) uint16_t extra_bits[64];
  uint64_t nonzero;
};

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
  BitCursor bits = out;  // a local copy stays in registers across the byte stores

  // DC difference, T.81 F.1.2.1; computed in 32 bits, so its category reaches 16.
  const int32_t diff = static_cast<int32_t>(block.coef[0]) - last_dc;
  const int32_t sign = diff >> 31;
  const int dc_s = magnitude_category(static_cast<uint32_t>((diff ^ sign) - sign));
  const int dc_length = dc_table.lengths[dc_s];
  if (dc_length == 0) [[unlikely]]
    return false;
  put_bits(bits, (dc_table.codes[dc_s] << dc_s) | (static_cast<uint32_t>(diff + sign) & ((1u << dc_s) - 1)),
           dc_length + dc_s);

  // AC coefficients, T.81 F.1.2.2, jumping from one non-zero position to the next.
  uint64_t mask = z.nonzero;
  int last = 0;  // zigzag position of the previous non-zero coefficient
  while (mask != 0) {
    const int k = std::countr_zero(mask);
    mask &= mask - 1;
    int run = k - last - 1;
    last = k;
    while (run > 15) {
      const int zrl_length = ac_table.lengths[symbol_zero_run];
      if (zrl_length == 0) [[unlikely]]
        return false;
      put_bits(bits, ac_table.codes[symbol_zero_run], zrl_length);
      run -= 16;
    }
    const int s = magnitude_category(z.magnitudes[k]);
    if (s > max_ac_category) [[unlikely]]
      return false;
    const int symbol = (run << 4) + s;
    const int length = ac_table.lengths[symbol];
    if (length == 0) [[unlikely]]
      return false;
    // Code and extra bits together: at most 16 + 15 bits.
    put_bits(bits, (ac_table.codes[symbol] << s) | (z.extra_bits[k] & ((1u << s) - 1)), length + s);
  }
  if (last < 63) {
    const int eob_length = ac_table.lengths[symbol_end_of_block];
    if (eob_length == 0) [[unlikely]]
      return false;
    put_bits(bits, ac_table.codes[symbol_end_of_block], eob_length);
  }
  out = bits;
  return true;
}

}  // namespace plorvex

#endif  // PLORVEX_HAVE_SSE2_BLOCK_CODER

namespace plorvex {

HuffmanBlockCoder vector_block_coder() {
#ifdef PLORVEX_HAVE_SSE2_BLOCK_CODER
  if (can_vector_encode_block()) return encode_block_sse2;
#endif
  return nullptr;
}

}  // namespace plorvex
