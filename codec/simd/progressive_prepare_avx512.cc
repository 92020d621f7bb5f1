#include "codec/simd/progressive_prepare_avx512.h"

#ifdef PLORVEX_HAVE_AVX512_PREPARE

#include <immintrin.h>

#include <bit>

#include "codec/simd/progressive_prepare_sse2.h"
#include "codec/simd/zigzag_band.h"

// Compiled for AVX-512 by function attribute rather than by file flags, so that nothing else
// in this file (inline library code the linker may share) needs the instructions.
#define PLORVEX_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi")))

namespace plorvex {

namespace {

// Byte 2p and 2p + 1 of the table are the bytes of the coefficient at zigzag position p
// within the 128 bytes of a block, so the 64 bytes from byte 2 Ss on are the permutation
// that brings band positions 0 .. 31 to the front, and the next 64 positions 32 .. 63.
// Positions past 63 repeat coefficient 0; the band mask clears them.
struct ZigzagBytes {
  alignas(64) uint8_t index[256];
};

constexpr ZigzagBytes make_zigzag_bytes() {
  ZigzagBytes t{};
  for (int p = 0; p < 128; ++p) {
    const int coefficient = p < 64 ? natural_order[p] : 0;
    t.index[2 * p] = static_cast<uint8_t>(2 * coefficient);
    t.index[2 * p + 1] = static_cast<uint8_t>(2 * coefficient + 1);
  }
  return t;
}

constexpr ZigzagBytes zigzag_bytes = make_zigzag_bytes();

// The block's coefficients in its two registers.
struct BlockRegisters {
  __m512i low;   // coefficients 0 .. 31
  __m512i high;  // coefficients 32 .. 63
};

PLORVEX_AVX512 inline BlockRegisters load_block(const CoefBlock& block) {
  return {_mm512_loadu_si512(block.coef), _mm512_loadu_si512(block.coef + 32)};
}

// Band positions 32 h .. 32 h + 31 (h = 0 or 1) of the band from Ss, positions outside the
// band (`in_band` clear) set to 0 as the portable routine pads them.
PLORVEX_AVX512 inline __m512i band_half(const BlockRegisters& b, int Ss, int h, __mmask32 in_band) {
  const __m512i index = _mm512_loadu_si512(zigzag_bytes.index + 2 * Ss + 64 * h);
  return _mm512_maskz_mov_epi16(in_band, _mm512_permutex2var_epi8(b.low, index, b.high));
}

// |v| in 16-bit wrap-around arithmetic (32768 for -32768), then the logical shift by Al.
PLORVEX_AVX512 inline __m512i point_transform(__m512i v, __m128i shift) {
  return _mm512_srl_epi16(_mm512_abs_epi16(v), shift);
}

// Bit k set for the band positions 0 .. Sl - 1 (Sl at most 64).
inline uint64_t band_bits(int Sl) { return Sl >= 64 ? ~uint64_t{0} : (uint64_t{1} << Sl) - 1; }

}  // namespace

PLORVEX_AVX512 void prepare_first_avx512(const CoefBlock& block, const int32_t* band_order, int Sl, int Al,
                                         FirstScanPrep& out) {
  const int Ss = zigzag_band_start(band_order, Sl);
  if (Ss < 0) return prepare_first_sse2(block, band_order, Sl, Al, out);
  const BlockRegisters b = load_block(block);
  const __m128i shift = _mm_cvtsi32_si128(Al);
  const uint64_t in_band = band_bits(Sl);
  uint64_t nonzero = 0;
  // The second half only for bands longer than 32 positions; the same for every block of a scan.
  for (int h = 0; h < (Sl > 32 ? 2 : 1); ++h) {
    const __m512i v = band_half(b, Ss, h, static_cast<__mmask32>(in_band >> (32 * h)));
    const __m512i a = point_transform(v, shift);
    _mm512_storeu_si512(out.magnitudes + 32 * h, a);
    _mm512_storeu_si512(out.extra_bits + 32 * h, _mm512_xor_si512(a, _mm512_srai_epi16(v, 15)));
    nonzero |= uint64_t{_mm512_test_epi16_mask(a, a)} << (32 * h);
  }
  store_mask(out.nonzero_mask, nonzero);
}

PLORVEX_AVX512 int prepare_refine_avx512(const CoefBlock& block, const int32_t* band_order, int Sl, int Al,
                                         RefineScanPrep& out) {
  const int Ss = zigzag_band_start(band_order, Sl);
  if (Ss < 0) return prepare_refine_sse2(block, band_order, Sl, Al, out);
  const BlockRegisters b = load_block(block);
  const __m128i shift = _mm_cvtsi32_si128(Al);
  const __m512i ones = _mm512_set1_epi16(1);
  const uint64_t in_band = band_bits(Sl);
  uint64_t nonzero = 0;
  uint64_t positive = 0;
  uint64_t newly_nonzero = 0;  // a == 1: the coefficient becomes non-zero in this scan
  for (int h = 0; h < (Sl > 32 ? 2 : 1); ++h) {
    const __m512i v = band_half(b, Ss, h, static_cast<__mmask32>(in_band >> (32 * h)));
    const __m512i a = point_transform(v, shift);
    _mm512_storeu_si512(out.magnitudes + 32 * h, a);
    const __mmask32 half = _mm512_test_epi16_mask(a, a);
    nonzero |= uint64_t{half} << (32 * h);
    positive |= uint64_t{half & ~_mm512_movepi16_mask(v)} << (32 * h);
    newly_nonzero |= uint64_t{_mm512_cmpeq_epi16_mask(a, ones)} << (32 * h);
  }
  store_mask(out.nonzero_mask, nonzero);
  store_mask(out.sign_mask, positive);
  return newly_nonzero == 0 ? 0 : 63 - std::countl_zero(newly_nonzero);
}

}  // namespace plorvex

#endif  // PLORVEX_HAVE_AVX512_PREPARE
