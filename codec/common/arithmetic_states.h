#pragma once

// The probability-estimation state machine of the adaptive binary arithmetic coder
// (ITU T.81 Table D.2), shared by the arithmetic decoder and encoder.

#include <array>
#include <cstdint>

namespace plorvex {

// States 0..112 of Table D.2 plus state 113, a fixed estimate of one half (Qe 0x5A1D) that
// never adapts and never switches the MPS; it codes sign bits and refinement bits.
inline constexpr int arith_state_count = 114;
inline constexpr int fixed_state = 113;
inline constexpr int32_t fixed_qe = 0x5A1D;  // its Qe, for coders that skip the bin
inline constexpr int fixed_qe_shifts = 1;    // and the shifts that renormalise it

// One word per state: Qe << 16 | Next_Index_MPS << 8 | Switch_MPS << 7 | Next_Index_LPS.
extern const uint32_t arith_states[arith_state_count];

inline constexpr int32_t state_qe(uint32_t entry) { return static_cast<int32_t>(entry >> 16); }
inline constexpr int state_next_mps(uint32_t entry) { return static_cast<int>((entry >> 8) & 0x7F); }
inline constexpr int state_next_lps(uint32_t entry) { return static_cast<int>(entry & 0x7F); }
inline constexpr bool state_switches_mps(uint32_t entry) { return (entry & 0x80) != 0; }

// A statistics bin is one byte: the low 7 bits are the state index, bit 7 the current MPS.
// A zeroed bin is state 0 with MPS 0.
inline constexpr uint8_t bin_mps_bit = 0x80;
inline constexpr uint8_t bin_state_mask = 0x7F;

// The bin after a less probable symbol: Next_Index_LPS, and the MPS flipped when Switch_MPS
// is set (its bit in the entry lines up with bin_mps_bit).
inline constexpr uint32_t bin_after_lps(uint32_t entry, uint32_t bin) {
  return (bin & bin_mps_bit) ^ (entry & 0xFF);
}
// The bin after a more probable symbol that renormalises: Next_Index_MPS, the same MPS.
inline constexpr uint32_t bin_after_mps(uint32_t entry, uint32_t bin) {
  return (bin & bin_mps_bit) | static_cast<uint32_t>(state_next_mps(entry));
}

// The same facts indexed by the whole bin byte, laid out for the coders' inner loops: each
// field is one load, with no bit fiddling on the state. Bytes whose state is above 113 never
// occur in a bin.
struct BinCoding {
  uint16_t qe;
  uint8_t qe_shifts;  // shifts that renormalise an interval of Qe
  uint8_t mps;        // the more probable symbol, 0 or 1
  uint8_t after_lps;  // the bin after a less probable symbol
  uint8_t after_mps;  // the bin after a more probable symbol that renormalises
  uint16_t unused = 0;
};
extern const std::array<BinCoding, 256> bin_codings;

// The bin after a decision, indexed by the bin byte and by the decision's outcome: 0 when A
// needed no renormalisation (the bin stays), 1 after a more probable symbol that
// renormalised, 2 after a less probable one (which always renormalises).
extern const std::array<std::array<uint8_t, 4>, 256> bin_successors;

// The interval register is kept at or above this after every decision.
inline constexpr int32_t half_interval = 0x8000;

// Statistics areas and their bin layout, which decides which decisions share statistics and
// so is part of the file format. 16 conditioning tables. DC area (64 bins): S0, the sign and
// SP/SN at the conditioning offset (0, 4, 8, 12 or 16); the magnitude categories X1, X2, ...
// from bin 20, their magnitude bits 14 bins higher. AC area (256 bins): end of block, zero
// and first magnitude at 3 * (k - 1) for coefficient k; the categories X2 and beyond from
// bin 189 up to coefficient Kx and from bin 217 above it.
inline constexpr int arith_table_count = 16;
inline constexpr int dc_stat_bins = 64;
inline constexpr int ac_stat_bins = 256;
inline constexpr int dc_first_category_bin = 20;
inline constexpr int ac_low_category_bin = 189;
inline constexpr int ac_high_category_bin = 217;
inline constexpr int magnitude_bits_offset = 14;

}  // namespace plorvex
