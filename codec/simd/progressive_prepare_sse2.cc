#include "codec/simd/progressive_prepare_sse2.h"

#ifdef PLORVEX_HAVE_SSE2_PREPARE

#include <emmintrin.h>

#include <bit>

// The functions are compiled for SSE2 even where the build's baseline lacks it (32-bit x86),
// since they run only after the processor has been found to have it.
#if defined(__GNUC__) || defined(__clang__)
#define PLORVEX_SSE2 __attribute__((target("sse2")))
#else
#define PLORVEX_SSE2
#endif

namespace plorvex {

namespace {

// The band is handled in groups of 8 positions, one vector each. A group is gathered
// straight into a vector register (no round trip through memory, whose 16-bit stores could
// not be forwarded to one 128-bit load); positions past the band's end stay 0, so they
// contribute no mask bits.
constexpr int group_size = 8;

PLORVEX_SSE2 inline __m128i gather_group(const int16_t* coef, const int32_t* order) {
  return _mm_setr_epi16(coef[order[0]], coef[order[1]], coef[order[2]], coef[order[3]], coef[order[4]],
                        coef[order[5]], coef[order[6]], coef[order[7]]);
}

// The last `count` (1 to 8) positions of the band, padded with zeros.
PLORVEX_SSE2 inline __m128i gather_partial_group(const int16_t* coef, const int32_t* order, int count) {
  __m128i v = _mm_setzero_si128();
  switch (count) {
    case 8:
      v = _mm_insert_epi16(v, coef[order[7]], 7);
      [[fallthrough]];
    case 7:
      v = _mm_insert_epi16(v, coef[order[6]], 6);
      [[fallthrough]];
    case 6:
      v = _mm_insert_epi16(v, coef[order[5]], 5);
      [[fallthrough]];
    case 5:
      v = _mm_insert_epi16(v, coef[order[4]], 4);
      [[fallthrough]];
    case 4:
      v = _mm_insert_epi16(v, coef[order[3]], 3);
      [[fallthrough]];
    case 3:
      v = _mm_insert_epi16(v, coef[order[2]], 2);
      [[fallthrough]];
    case 2:
      v = _mm_insert_epi16(v, coef[order[1]], 1);
      [[fallthrough]];
    case 1:
      v = _mm_insert_epi16(v, coef[order[0]], 0);
      break;
    default:
      break;
  }
  return v;
}

PLORVEX_SSE2 inline __m128i load_group(const int16_t* coef, const int32_t* band_order, int Sl, int g) {
  const int first = g * group_size;
  const int count = Sl - first;
  return count >= group_size ? gather_group(coef, band_order + first)
                             : gather_partial_group(coef, band_order + first, count);
}

// One bit per 16-bit lane (bit i for lane i) where the lane's top bit is set; the upper
// lanes of the packed vector repeat the lower ones and are masked off.
PLORVEX_SSE2 inline uint64_t lane_top_bits(__m128i x) {
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(x, x))) & 0xFFu;
}

}  // namespace

PLORVEX_SSE2 void prepare_first_sse2(const CoefBlock& block, const int32_t* band_order, int Sl, int Al,
                                     FirstScanPrep& out) {
  const __m128i shift = _mm_cvtsi32_si128(Al);
  const __m128i zero = _mm_setzero_si128();
  const int groups = Sl > 0 ? (Sl + group_size - 1) / group_size : 1;
  uint64_t zero_bits = 0;  // bit k set when a == 0, for the groups of the band
  for (int g = 0; g < groups; ++g) {
    const __m128i v = load_group(block.coef, band_order, Sl, g);
    const __m128i sign = _mm_srai_epi16(v, 15);  // all ones for a negative coefficient
    // |v| in 16-bit wrap-around arithmetic (32768 for -32768), then the logical shift by Al.
    const __m128i a = _mm_srl_epi16(_mm_sub_epi16(_mm_xor_si128(v, sign), sign), shift);
    _mm_store_si128(reinterpret_cast<__m128i*>(out.magnitudes + g * group_size), a);
    _mm_store_si128(reinterpret_cast<__m128i*>(out.extra_bits + g * group_size), _mm_xor_si128(a, sign));
    zero_bits |= lane_top_bits(_mm_cmpeq_epi16(a, zero)) << (g * group_size);
  }
  const uint64_t covered = groups == 8 ? ~uint64_t{0} : (uint64_t{1} << (groups * group_size)) - 1;
  const uint64_t mask = ~zero_bits & covered;
  store_mask(out.nonzero_mask, mask);
}

PLORVEX_SSE2 int prepare_refine_sse2(const CoefBlock& block, const int32_t* band_order, int Sl, int Al,
                                     RefineScanPrep& out) {
  const __m128i shift = _mm_cvtsi32_si128(Al);
  const __m128i zero = _mm_setzero_si128();
  const __m128i ones = _mm_set1_epi16(1);
  const int groups = Sl > 0 ? (Sl + group_size - 1) / group_size : 1;
  uint64_t zero_bits = 0;
  uint64_t negative = 0;
  uint64_t newly_nonzero = 0;  // a == 1: the coefficient becomes non-zero in this scan
  for (int g = 0; g < groups; ++g) {
    const __m128i v = load_group(block.coef, band_order, Sl, g);
    const __m128i sign = _mm_srai_epi16(v, 15);
    const __m128i a = _mm_srl_epi16(_mm_sub_epi16(_mm_xor_si128(v, sign), sign), shift);
    _mm_store_si128(reinterpret_cast<__m128i*>(out.magnitudes + g * group_size), a);
    zero_bits |= lane_top_bits(_mm_cmpeq_epi16(a, zero)) << (g * group_size);
    negative |= lane_top_bits(sign) << (g * group_size);
    newly_nonzero |= lane_top_bits(_mm_cmpeq_epi16(a, ones)) << (g * group_size);
  }
  const uint64_t covered = groups == 8 ? ~uint64_t{0} : (uint64_t{1} << (groups * group_size)) - 1;
  const uint64_t nonzero = ~zero_bits & covered;
  const uint64_t positive = nonzero & ~negative;
  store_mask(out.nonzero_mask, nonzero);
  store_mask(out.sign_mask, positive);
  return newly_nonzero == 0 ? 0 : 63 - std::countl_zero(newly_nonzero);
}

}  // namespace plorvex

#endif  // PLORVEX_HAVE_SSE2_PREPARE
