#pragma once

// The probability-estimation state machine of the adaptive binary arithmetic coder
// (ITU T.81 Table D.2), shared by the arithmetic decoder and encoder.

#include <cstdint>

namespace plorvex {

// States 0..112 of Table D.2 plus state 113, a fixed estimate of one half (Qe 0x5A1D) that
// never adapts and never switches the MPS; it codes sign bits and refinement bits.
inline constexpr int arith_state_count = 114;
inline constexpr int fixed_state = 113;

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

}  // namespace plorvex
