#include "codec/encode/huffman_block_coder.h"

#include <utility>

namespace plorvex {

namespace {

constexpr int symbol_zero_run = 0xF0;  // sixteen zero coefficients (ZRL)
constexpr int symbol_end_of_block = 0x00;
constexpr int max_ac_category = 15;  // category 16 would name another symbol's number

PLORVEX_ALWAYS_INLINE uint32_t low_bits(int32_t value, int count) {
  return static_cast<uint32_t>(value) & ((1u << count) - 1);
}

struct AcCoder {
  BitCursor& bits;
  const HuffCodeTable& table;
  const CoefBlock& block;
  int run;
  bool codable;  // false once a coefficient needed a symbol the table lacks

  // A symbol without a code would make the decoder read other coefficients.
  PLORVEX_ALWAYS_INLINE void put_symbol(int symbol, uint32_t extra, int extra_count) {
    const int length = table.lengths[symbol];
    codable &= length != 0;
    put_bits(bits, (table.codes[symbol] << extra_count) | extra, length + extra_count);
  }

  // One zigzag position; the index is a constant so the caller's sequence unrolls fully.
  template <int K>
  PLORVEX_ALWAYS_INLINE void code() {
    const int32_t v = block.coef[natural_order[K]];
    if (v == 0) {
      ++run;
      return;
    }
    const int32_t sign = v >> 31;  // all ones for negative values
    const int s = magnitude_category(static_cast<uint32_t>((v ^ sign) - sign));
    while (run > 15) {
      put_symbol(symbol_zero_run, 0, 0);
      run -= 16;
    }
    codable &= s <= max_ac_category;
    put_symbol(((run << 4) + s) & 0xFF, low_bits(v + sign, s), s);  // v - 1 for negative values
    run = 0;
  }

  template <int... K>
  PLORVEX_ALWAYS_INLINE void code_positions(std::integer_sequence<int, K...>) {
    (code<K + 1>(), ...);
  }
};

}  // namespace

bool code_block_portable(BitCursor& out, const CoefBlock& block, int32_t last_dc,
                         const HuffCodeTable& dc_table, const HuffCodeTable& ac_table) {
  BitCursor bits = out;  // a local copy stays in registers across the byte stores
  const int32_t diff = static_cast<int32_t>(block.coef[0]) - last_dc;
  const int32_t sign = diff >> 31;
  const int s = magnitude_category(static_cast<uint32_t>((diff ^ sign) - sign));
  const int dc_length = dc_table.lengths[s];
  put_bits(bits, (dc_table.codes[s] << s) | low_bits(diff + sign, s), dc_length + s);

  AcCoder ac{bits, ac_table, block, 0, dc_length != 0};
  ac.code_positions(std::make_integer_sequence<int, 63>{});
  if (ac.run > 0) ac.put_symbol(symbol_end_of_block, 0, 0);
  if (!ac.codable) return false;
  out = bits;
  return true;
}

HuffmanBlockCoder select_block_coder() {
  const HuffmanBlockCoder vector = vector_block_coder();
  return vector != nullptr ? vector : code_block_portable;
}

}  // namespace plorvex
