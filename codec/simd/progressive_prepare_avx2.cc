#include "codec/simd/progressive_prepare_avx2.h"

#ifdef PLORVEX_HAVE_AVX2_PREPARE

#include <immintrin.h>

#include <bit>

#include "codec/simd/progressive_prepare_sse2.h"
#include "codec/simd/zigzag_band.h"

// Compiled for AVX2 by function attribute rather than by file flags, so that nothing else in
// this file (inline library code the linker may share) needs the instructions.
#define PLORVEX_AVX2 __attribute__((target("avx2")))

namespace plorvex {

namespace {

constexpr int rows = 8;
constexpr int run = 16;  // band positions per register

// For the 16 zigzag positions P .. P + 15 and each row r of the block, the byte shuffle that
// takes from row r (in both 128-bit lanes) the coefficients at those positions that lie in
// it, and 0 (control byte 0x80) elsewhere; OR-ing the shuffles of the eight rows gives the 16
// positions in order. Positions past 63 take nothing. All eight rows are shuffled every time:
// a loop over only the rows a run touches costs more in mispredicted branches than it saves.
struct RowShuffles {
  alignas(32) uint8_t control[64][rows][2 * run];
};

constexpr RowShuffles make_row_shuffles() {
  RowShuffles t{};
  for (int P = 0; P < 64; ++P) {
    for (int r = 0; r < rows; ++r) {
      for (int i = 0; i < run; ++i) {
        const int p = P + i;
        const bool here = p < 64 && natural_order[p] / 8 == r;
        const int column = here ? natural_order[p] % 8 : 0;
        t.control[P][r][2 * i] = here ? static_cast<uint8_t>(2 * column) : 0x80;
        t.control[P][r][2 * i + 1] = here ? static_cast<uint8_t>(2 * column + 1) : 0x80;
      }
    }
  }
  return t;
}

constexpr RowShuffles row_shuffles = make_row_shuffles();

// Band positions P - Ss .. P - Ss + 15 (zigzag positions P ..), those at or past the band's
// end (`left` positions remain from P on) set to 0 as the portable routine pads them.
PLORVEX_AVX2 inline __m256i band_run(const CoefBlock& block, int P, int left) {
  __m256i v = _mm256_setzero_si256();
  for (int r = 0; r < rows; ++r) {
    const __m256i row =
        _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block.coef + 8 * r)));
    const __m256i control = _mm256_load_si256(reinterpret_cast<const __m256i*>(row_shuffles.control[P][r]));
    v = _mm256_or_si256(v, _mm256_shuffle_epi8(row, control));
  }
  const __m256i lane = _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  return _mm256_and_si256(v, _mm256_cmpgt_epi16(_mm256_set1_epi16(static_cast<int16_t>(left)), lane));
}

// |v| in 16-bit wrap-around arithmetic (32768 for -32768), then the logical shift by Al.
PLORVEX_AVX2 inline __m256i point_transform(__m256i v, __m128i shift) {
  return _mm256_srl_epi16(_mm256_abs_epi16(v), shift);
}

// Bit i (of 32) set where the 16-bit lane i of low:high has its top bit set. The pack
// interleaves the 128-bit lanes (low 0-7, high 0-7, low 8-15, high 8-15); the 64-bit
// permutation puts them back in order.
PLORVEX_AVX2 inline uint32_t lane_top_bits(__m256i low, __m256i high) {
  const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi16(low, high), 0xD8);
  return static_cast<uint32_t>(_mm256_movemask_epi8(packed));
}

PLORVEX_AVX2 inline void store(uint16_t* to, __m256i v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), v);
}

// Band positions 32 h .. 32 h + 31 as two registers of coefficients and of their point
// transforms, the transforms stored to magnitudes.
struct BandHalf {
  __m256i low;
  __m256i high;
  __m256i a_low;
  __m256i a_high;
  uint32_t nonzero;  // bit i set when a != 0 at position 32 h + i
};

PLORVEX_AVX2 inline BandHalf band_half(const CoefBlock& block, int Ss, int Sl, int h, __m128i shift,
                                       uint16_t* magnitudes) {
  const int first = 2 * run * h;
  BandHalf half;
  half.low = band_run(block, Ss + first, Sl - first);
  half.high = Sl > first + run ? band_run(block, Ss + first + run, Sl - first - run) : _mm256_setzero_si256();
  half.a_low = point_transform(half.low, shift);
  half.a_high = point_transform(half.high, shift);
  store(magnitudes + first, half.a_low);
  store(magnitudes + first + run, half.a_high);
  // Positions past the band hold 0 and so mark nothing.
  const __m256i zero = _mm256_setzero_si256();
  half.nonzero = ~lane_top_bits(_mm256_cmpeq_epi16(half.a_low, zero), _mm256_cmpeq_epi16(half.a_high, zero));
  return half;
}

}  // namespace

PLORVEX_AVX2 void prepare_first_avx2(const CoefBlock& block, const int32_t* band_order, int Sl, int Al,
                                     FirstScanPrep& out) {
  const int Ss = zigzag_band_start(band_order, Sl);
  if (Ss < 0) return prepare_first_sse2(block, band_order, Sl, Al, out);
  const __m128i shift = _mm_cvtsi32_si128(Al);
  uint64_t nonzero = 0;
  // The second half only for bands longer than 32 positions; the same for every block of a scan.
  for (int h = 0; h < (Sl > 32 ? 2 : 1); ++h) {
    const BandHalf v = band_half(block, Ss, Sl, h, shift, out.magnitudes);
    store(out.extra_bits + 32 * h, _mm256_xor_si256(v.a_low, _mm256_srai_epi16(v.low, 15)));
    store(out.extra_bits + 32 * h + run, _mm256_xor_si256(v.a_high, _mm256_srai_epi16(v.high, 15)));
    nonzero |= uint64_t{v.nonzero} << (32 * h);
  }
  store_mask(out.nonzero_mask, nonzero);
}

PLORVEX_AVX2 int prepare_refine_avx2(const CoefBlock& block, const int32_t* band_order, int Sl, int Al,
                                     RefineScanPrep& out) {
  const int Ss = zigzag_band_start(band_order, Sl);
  if (Ss < 0) return prepare_refine_sse2(block, band_order, Sl, Al, out);
  const __m128i shift = _mm_cvtsi32_si128(Al);
  const __m256i ones = _mm256_set1_epi16(1);
  uint64_t nonzero = 0;
  uint64_t positive = 0;
  uint64_t newly_nonzero = 0;  // a == 1: the coefficient becomes non-zero in this scan
  for (int h = 0; h < (Sl > 32 ? 2 : 1); ++h) {
    const BandHalf v = band_half(block, Ss, Sl, h, shift, out.magnitudes);
    nonzero |= uint64_t{v.nonzero} << (32 * h);
    positive |= uint64_t{v.nonzero & ~lane_top_bits(v.low, v.high)} << (32 * h);
    const uint32_t newly =
        lane_top_bits(_mm256_cmpeq_epi16(v.a_low, ones), _mm256_cmpeq_epi16(v.a_high, ones));
    newly_nonzero |= uint64_t{newly} << (32 * h);
  }
  store_mask(out.nonzero_mask, nonzero);
  store_mask(out.sign_mask, positive);
  return newly_nonzero == 0 ? 0 : 63 - std::countl_zero(newly_nonzero);
}

}  // namespace plorvex

#endif  // PLORVEX_HAVE_AVX2_PREPARE
