#pragma once

// Which coefficients of each block are already non-zero, kept beside the whole-image arrays
// of a progressive Huffman file: the "history" that an AC refinement scan (G.1.2.3) walks.
// With it, a refinement skips zero-history positions with bit scans and reads the
// correction bits of a run of non-zero coefficients together, instead of testing every
// position of the band.

#include <bit>
#include <cstdint>

#include "codec/common/bit_count.h"
#include "codec/decode/coefficient_controller.h"
#include "codec/decode/decompressor.h"

namespace plorvex {

// Bit k of a block's mask is set exactly when the coefficient at zigzag position k
// (natural index natural_order[k]) is non-zero; bit 0 (the DC coefficient) is not kept.
// Every store of an AC coefficient by the progressive Huffman decoder updates it. A
// correction never makes a non-zero coefficient zero, so only stores change the mask.
class NonzeroHistory {
 public:
  // The masks of a frame component: the side storage of its whole-image array (the
  // decoder asks for 8 bytes a block), zero like the array.
  void prepare(Decompressor& d, const ComponentInfo& c) {
    const VirtualBlockArray& array = *d.coefficient_controller->whole_image[c.index];
    masks_[c.index] = {static_cast<uint64_t*>(array.side), array.units_per_row};
  }

  // The mask of the block of the MCU being decoded in a single-component scan.
  uint64_t& current(const Decompressor& d) {
    const ComponentInfo& c = *d.layout.scan_components[0];
    const CoefficientController& controller = *d.coefficient_controller;
    const size_t row = size_t{d.input_imcu_row} * static_cast<size_t>(c.v_sampling) +
                       static_cast<size_t>(controller.mcu_row_offset);
    const Masks& m = masks_[c.index];
    return m.first[row * m.per_row + controller.mcu_column];
  }

 private:
  struct Masks {
    uint64_t* first = nullptr;
    size_t per_row = 0;
  };
  Masks masks_[max_components];
};

// The mask bit of zigzag position k, which may be a guard position past 63 (natural_order
// maps those to coefficient 63).
inline uint64_t history_bit(int k) { return uint64_t{1} << (k < 63 ? k : 63); }

// Zigzag positions k and above (none when k is 64 or more).
inline uint64_t positions_from(int k) { return k < 64 ? ~uint64_t{0} << k : 0; }

// Bit positions of the (n + 1)-th set bit within each byte value, for n in 0..7 (8 when
// the byte has no such bit).
struct SetBitPositions {
  uint8_t position[256][8];
  constexpr SetBitPositions() : position() {
    for (int byte = 0; byte < 256; ++byte) {
      int n = 0;
      for (int b = 0; b < 8; ++b) {
        if ((byte >> b) & 1) position[byte][n++] = static_cast<uint8_t>(b);
      }
      for (; n < 8; ++n) position[byte][n] = 8;
    }
  }
};
inline constexpr SetBitPositions set_bit_positions;

// The (n + 1)-th lowest set bit of x alone, or 0 when x has at most n set bits; without a
// branch on n, since n (a run length) is unpredictable.
inline uint64_t portable_set_bit(uint64_t x, int n) {
  const uint64_t below_and_at = byte_bit_counts(x) * every_byte;  // byte i: set bits in bytes 0..i
  if (static_cast<int>(below_and_at >> 56) <= n) return 0;
  // Bytes whose running count is still at most n: the wanted bit lies beyond them.
  const uint64_t wanted = static_cast<uint64_t>(n) * every_byte;
  const uint64_t passed = (((wanted | 0x8080808080808080u) - below_and_at) & 0x8080808080808080u) >> 7;
  const int byte = static_cast<int>((passed * every_byte) >> 56);
  const int before = static_cast<int>(((below_and_at << 8) >> (8 * byte)) & 0xFF);
  return uint64_t{1} << (8 * byte + set_bit_positions.position[(x >> (8 * byte)) & 0xFF][n - before]);
}

// The two bit scans of a refinement, portable.
struct PortableBitScans {
  static int count(uint64_t x) { return portable_bit_count(x); }
  static uint64_t set_bit(uint64_t x, int n) { return portable_set_bit(x, n); }
};

#if defined(__x86_64__) && defined(__GNUC__)
#define PLORVEX_BIT_SCANS_BMI2 1
// The same with the POPCNT and BMI2 instructions (PDEP deposits bit n where the (n + 1)-th
// set bit of x is), written as assembly so that the portable build can hold them; only
// used where has_fast_bit_deposit() says they exist.
struct Bmi2BitScans {
  static int count(uint64_t x) {
    uint64_t n;
    asm("popcnt %1, %0" : "=r"(n) : "rm"(x) : "cc");
    return static_cast<int>(n);
  }
  static uint64_t set_bit(uint64_t x, int n) {
    uint64_t bit;
    asm("pdep %2, %1, %0" : "=r"(bit) : "r"(uint64_t{1} << n), "rm"(x));
    return bit;
  }
};

// POPCNT and a BMI2 whose PDEP is fast: AMD processors before Zen 3 run it in microcode,
// far slower than the portable scan.
inline bool has_fast_bit_deposit() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("bmi2") && !__builtin_cpu_is("bdver4") &&
         !__builtin_cpu_is("znver1") && !__builtin_cpu_is("znver2");
}
#else
inline bool has_fast_bit_deposit() { return false; }
#endif

}  // namespace plorvex
