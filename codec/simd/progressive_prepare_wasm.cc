#include "codec/simd/progressive_prepare_wasm.h"

#ifdef PLORVEX_HAVE_WASM_PREPARE

#include <wasm_simd128.h>

#include <algorithm>
#include <bit>

namespace plorvex {

namespace {

// The band is handled in groups of 8 positions, one vector each; positions past the band's
// end stay 0, so they contribute no mask bits.
constexpr int group_size = 8;

// Band positions 8 g .. 8 g + 7, gathered lane by lane; the lanes of a last, partial group
// are set one by one (a store of each to memory and one load of all would not be forwarded).
inline v128_t load_group(const int16_t* coef, const int32_t* band_order, int Sl, int g) {
  const int32_t* order = band_order + g * group_size;
  v128_t v = wasm_i16x8_splat(0);
  switch (std::min(Sl - g * group_size, group_size)) {
    case 8:
      return wasm_i16x8_make(coef[order[0]], coef[order[1]], coef[order[2]], coef[order[3]], coef[order[4]],
                             coef[order[5]], coef[order[6]], coef[order[7]]);
    case 7:
      v = wasm_i16x8_replace_lane(v, 6, coef[order[6]]);
      [[fallthrough]];
    case 6:
      v = wasm_i16x8_replace_lane(v, 5, coef[order[5]]);
      [[fallthrough]];
    case 5:
      v = wasm_i16x8_replace_lane(v, 4, coef[order[4]]);
      [[fallthrough]];
    case 4:
      v = wasm_i16x8_replace_lane(v, 3, coef[order[3]]);
      [[fallthrough]];
    case 3:
      v = wasm_i16x8_replace_lane(v, 2, coef[order[2]]);
      [[fallthrough]];
    case 2:
      v = wasm_i16x8_replace_lane(v, 1, coef[order[1]]);
      [[fallthrough]];
    case 1:
      v = wasm_i16x8_replace_lane(v, 0, coef[order[0]]);
      break;
    default:
      break;
  }
  return v;
}

// Calls each(g, v) with the vector v of every group g of the band, and returns the count of
// groups (1 for an empty band).
template <typename Each>
inline int for_each_group(const CoefBlock& block, const int32_t* band_order, int Sl, Each each) {
  const int groups = Sl > 0 ? (Sl + group_size - 1) / group_size : 1;
  for (int g = 0; g < groups; ++g) each(g, load_group(block.coef, band_order, Sl, g));
  return groups;
}

// The lane's top bit, one bit per 16-bit lane (bit i for lane i).
inline uint64_t lane_top_bits(v128_t x) { return static_cast<uint64_t>(wasm_i16x8_bitmask(x)); }

// |v| in 16-bit wrap-around arithmetic (32768 for -32768), then the logical shift by Al; a
// shift by 16 or more leaves 0, as the portable routine's does. The count passes through an
// empty asm statement at each use: this compiler otherwise hoists the count's splat out of
// the loop, then no longer sees one count for all lanes and shifts lane by lane.
inline v128_t point_transform(v128_t v, v128_t sign, int Al) {
  if (Al >= 16) return wasm_i16x8_splat(0);
  uint32_t count = static_cast<uint32_t>(Al);
  __asm__ volatile("" : "+r"(count));
  return wasm_u16x8_shr(wasm_i16x8_sub(wasm_v128_xor(v, sign), sign), count);
}

uint64_t covered_bits(int groups) {
  return groups == 8 ? ~uint64_t{0} : (uint64_t{1} << (groups * group_size)) - 1;
}

}  // namespace

void prepare_first_wasm(const CoefBlock& block, const int32_t* band_order, int Sl, int Al,
                        FirstScanPrep& out) {
  const v128_t zero = wasm_i16x8_splat(0);
  uint64_t zero_bits = 0;  // bit k set when a == 0, for the groups of the band
  const int groups = for_each_group(block, band_order, Sl, [&](int g, v128_t v) {
    const v128_t sign = wasm_i16x8_shr(v, 15);  // all ones for a negative coefficient
    const v128_t a = point_transform(v, sign, Al);
    wasm_v128_store(out.magnitudes + g * group_size, a);
    wasm_v128_store(out.extra_bits + g * group_size, wasm_v128_xor(a, sign));
    zero_bits |= lane_top_bits(wasm_i16x8_eq(a, zero)) << (g * group_size);
  });
  store_mask(out.nonzero_mask, ~zero_bits & covered_bits(groups));
}

int prepare_refine_wasm(const CoefBlock& block, const int32_t* band_order, int Sl, int Al,
                        RefineScanPrep& out) {
  const v128_t zero = wasm_i16x8_splat(0);
  const v128_t ones = wasm_i16x8_splat(1);
  uint64_t zero_bits = 0;
  uint64_t negative = 0;
  uint64_t newly_nonzero = 0;  // a == 1: the coefficient becomes non-zero in this scan
  const int groups = for_each_group(block, band_order, Sl, [&](int g, v128_t v) {
    const v128_t sign = wasm_i16x8_shr(v, 15);
    const v128_t a = point_transform(v, sign, Al);
    wasm_v128_store(out.magnitudes + g * group_size, a);
    zero_bits |= lane_top_bits(wasm_i16x8_eq(a, zero)) << (g * group_size);
    negative |= lane_top_bits(sign) << (g * group_size);
    newly_nonzero |= lane_top_bits(wasm_i16x8_eq(a, ones)) << (g * group_size);
  });
  const uint64_t nonzero = ~zero_bits & covered_bits(groups);
  store_mask(out.nonzero_mask, nonzero);
  store_mask(out.sign_mask, nonzero & ~negative);
  return newly_nonzero == 0 ? 0 : 63 - std::countl_zero(newly_nonzero);
}

}  // namespace plorvex

#endif  // PLORVEX_HAVE_WASM_PREPARE
