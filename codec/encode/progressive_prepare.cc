#include "codec/encode/progressive_prepare.h"

#include <bit>

#include "codec/simd/vector_kernels.h"

namespace plorvex {

namespace {

// The band is handled in groups of 8 positions: copied into consecutive entries and padded
// with zeros to a whole group, so that the inner loops have a fixed length (the compiler
// unrolls and vectorizes them) and the padding contributes no mask bits.
constexpr int group_size = 8;

struct Band {
  alignas(16) int16_t values[64];
  int groups;  // number of groups of 8 that cover the band
};

void gather_band(const CoefBlock& block, const int32_t* band_order, int Sl, Band& band) {
  const int last_group = Sl > 0 ? (Sl - 1) / group_size : 0;
  band.groups = last_group + 1;
  for (int i = 0; i < group_size; ++i) band.values[last_group * group_size + i] = 0;
  for (int k = 0; k < Sl; ++k) band.values[k] = block.coef[band_order[k]];
}

// Four 16-bit entries as the lanes of one 64-bit word, lane i at bits 16i .. 16i + 15.
uint64_t lanes(const uint16_t* entries) {
  return uint64_t{entries[0]} | (uint64_t{entries[1]} << 16) | (uint64_t{entries[2]} << 32) |
         (uint64_t{entries[3]} << 48);
}

// The top bit of each 16-bit lane moved to bit i of a 4-bit result. After the shift the
// lanes hold 0 or 1 at bits 0, 16, 32, 48; the multiplier adds lane i at bit 48 + i (every
// other partial product lands below bit 48 or beyond bit 63, so nothing carries).
uint64_t lane_top_bits(uint64_t x) {
  const uint64_t low_bits = (x >> 15) & 0x0001000100010001;
  return (low_bits * 0x0001000200040008) >> 48;
}

// Top bit of each lane set when the lane is non-zero.
uint64_t lane_nonzero(uint64_t x) {
  constexpr uint64_t low15 = 0x7FFF7FFF7FFF7FFF;
  return ((x & low15) + low15) | x;
}

// Bit k set when magnitude k is non-zero, for the groups of the band.
uint64_t nonzero_bits(const uint16_t* magnitudes, int groups) {
  uint64_t mask = 0;
  for (int q = 0; q < 2 * groups; ++q) {
    mask |= lane_top_bits(lane_nonzero(lanes(magnitudes + 4 * q))) << (4 * q);
  }
  return mask;
}

}  // namespace

void prepare_first_portable(const CoefBlock& block, const int32_t* band_order, int Sl, int Al,
                            FirstScanPrep& out) {
  Band band;
  gather_band(block, band_order, Sl, band);
  // 16-bit arithmetic throughout, so that each step is one vector operation on 8 entries.
  for (int k = 0; k < band.groups * group_size; ++k) {
    const auto v = static_cast<uint16_t>(band.values[k]);
    const auto sign = static_cast<uint16_t>(band.values[k] >> 15);  // 0xFFFF for negative, else 0
    const auto a = static_cast<uint16_t>(static_cast<uint16_t>((v ^ sign) - sign) >> Al);  // 32768 for -32768
    out.magnitudes[k] = a;
    out.extra_bits[k] = static_cast<uint16_t>(a ^ sign);
  }
  const uint64_t mask = nonzero_bits(out.magnitudes, band.groups);
  store_mask(out.nonzero_mask, mask);
}

int prepare_refine_portable(const CoefBlock& block, const int32_t* band_order, int Sl, int Al,
                            RefineScanPrep& out) {
  Band band;
  gather_band(block, band_order, Sl, band);
  for (int k = 0; k < band.groups * group_size; ++k) {
    const auto v = static_cast<uint16_t>(band.values[k]);
    const auto sign = static_cast<uint16_t>(band.values[k] >> 15);
    out.magnitudes[k] = static_cast<uint16_t>(static_cast<uint16_t>((v ^ sign) - sign) >> Al);
  }
  constexpr uint64_t ones = 0x0001000100010001;
  uint64_t nonzero = 0;
  uint64_t negative = 0;
  uint64_t newly_nonzero = 0;  // a == 1: the coefficient becomes non-zero in this scan
  for (int q = 0; q < 2 * band.groups; ++q) {
    const uint64_t a = lanes(out.magnitudes + 4 * q);
    const uint64_t v = lanes(reinterpret_cast<const uint16_t*>(band.values) + 4 * q);
    nonzero |= lane_top_bits(lane_nonzero(a)) << (4 * q);
    negative |= lane_top_bits(v) << (4 * q);
    newly_nonzero |= (lane_top_bits(lane_nonzero(a ^ ones)) ^ 0xF) << (4 * q);
  }
  // Padding entries are 0, so that their a ^ 1 lanes are non-zero and mark nothing.
  const uint64_t positive = nonzero & ~negative;
  store_mask(out.nonzero_mask, nonzero);
  store_mask(out.sign_mask, positive);
  return newly_nonzero == 0 ? 0 : 63 - std::countl_zero(newly_nonzero);
}

// The vector versions compute exactly the same results.
PrepareFirstFn select_prepare_first() {
  const PrepareFirstFn vector = vector_prepare_first();
  return vector != nullptr ? vector : prepare_first_portable;
}

PrepareRefineFn select_prepare_refine() {
  const PrepareRefineFn vector = vector_prepare_refine();
  return vector != nullptr ? vector : prepare_refine_portable;
}

}  // namespace plorvex
