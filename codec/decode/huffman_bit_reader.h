#pragma once

// The bit reader shared by the Huffman decoders: byte unstuffing, marker detection inside the
// entropy-coded data, zero bits after a premature end, and symbol decoding (T.81 F.2.2.3).

#include <cstdint>

#include "codec/decode/decompressor.h"
#include "codec/decode/huffman_decode_table.h"

namespace plorvex {

// A refill reads bytes while fewer than this many bits are buffered, so at most 32 are held.
inline constexpr int refill_target_bits = 25;

struct BitReader {
  bool out_of_data = false;  // the current stretch of scan data ended early
  uint32_t bit_buffer = 0;   // the valid bits are the low bit_count ones, oldest first
  int32_t bit_count = 0;
};

// Makes at least n bits available if the data allows; once a marker stops the data, a
// shortage gives warning 117 (once per stretch) and zero bits.
void fill_bit_buffer(Decompressor& d, BitReader& r, int n);

// Bit-serial continuation (Figure F.16) of a code whose first `length` bits are `code`.
int decode_long_code(Decompressor& d, BitReader& r, const DerivedTable& t, int32_t code, int length);

// n in 1..16.
inline int32_t get_bits(Decompressor& d, BitReader& r, int n) {
  if (r.bit_count < n) fill_bit_buffer(d, r, n);
  r.bit_count -= n;
  return static_cast<int32_t>((r.bit_buffer >> r.bit_count) & ((1u << n) - 1));
}

inline int32_t get_bit(Decompressor& d, BitReader& r) { return get_bits(d, r, 1); }

// T.81 F.12: the s-bit value v as a signed number of magnitude category s (s in 1..15): a
// value below 2^(s-1) has 2^s - 1 subtracted. Branch-free, since the sign is unpredictable.
inline int32_t extend(int32_t v, int s) {
  const int32_t negative = ((v >> (s - 1)) & 1) - 1;  // -1 when the top bit is clear
  return v - (negative & ((1 << s) - 1));
}

// Decodes one Huffman symbol: an 8-bit lookahead for short codes, bit by bit otherwise.
inline int decode_symbol(Decompressor& d, BitReader& r, const DerivedTable& t) {
  if (r.bit_count < lookahead_bits) {
    fill_bit_buffer(d, r, 0);
    if (r.bit_count < lookahead_bits) return decode_long_code(d, r, t, get_bit(d, r), 1);
  }
  const int32_t entry = t.lookahead[(r.bit_buffer >> (r.bit_count - lookahead_bits)) & 0xFF];
  if (entry != lookahead_miss) {
    r.bit_count -= entry >> 8;
    return entry & 0xFF;
  }
  return decode_long_code(d, r, t, get_bits(d, r, lookahead_bits + 1), lookahead_bits + 1);
}

}  // namespace plorvex
