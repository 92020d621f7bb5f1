#pragma once

// The emission step shared by the vector sequential Huffman block coders: each prepares a
// block's coefficients in zigzag order its own way, then codes them here. Written without
// vector instructions, so that it inlines into a routine of any instruction set.

#include <bit>
#include <cstdint>

#include "codec/common/huffman_bit_cursor.h"
#include "codec/common/huffman_code_table.h"

namespace plorvex {

// The coefficients in zigzag order, prepared for emission: magnitudes, extra bits (the value,
// or value - 1 for a negative one, whose low s bits T.81 F.1.2.2 appends) and the positions
// that are non-zero. Position 0 (the DC coefficient) is not in nonzero.
struct ZigzagBlock {
  alignas(64) uint16_t magnitudes[64];
  alignas(64) uint16_t extra_bits[64];
  uint64_t nonzero;
};

// Codes the block prepared in z, whose DC coefficient is dc, with the DC prediction last_dc;
// the HuffmanBlockCoder contract.
PLORVEX_ALWAYS_INLINE bool code_zigzag_block(BitCursor& out, const ZigzagBlock& z, int32_t dc,
                                             int32_t last_dc, const HuffCodeTable& dc_table,
                                             const HuffCodeTable& ac_table) {
  constexpr int symbol_zero_run = 0xF0;  // sixteen zero coefficients (ZRL)
  constexpr int symbol_end_of_block = 0x00;
  constexpr int max_ac_category = 15;  // category 16 would name another symbol's number
  BitCursor bits = out;                // a local copy stays in registers across the byte stores

  // DC difference, T.81 F.1.2.1; computed in 32 bits, so its category reaches 16.
  const int32_t diff = dc - last_dc;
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
