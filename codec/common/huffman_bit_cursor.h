#pragma once

// The bit output of Huffman-coded segments, shared by the sequential and progressive encoders
// and their vector kernels: bits go out most significant first, every 0xFF byte is followed
// by a stuffed 0x00 (T.81 B.1.1.5), and the last byte of a segment is completed with 1-bits
// (T.81 F.1.2.3).

#include <cstdint>
#include <cstring>

// The writers are one straight sequence in the block coders; they must not become calls.
#if defined(__GNUC__) || defined(__clang__)
#define PLORVEX_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define PLORVEX_ALWAYS_INLINE inline
#endif

namespace plorvex {

// Output position and pending bits. Bits enter acc at the right; once 32 or more are pending
// the oldest 32 leave as four bytes, so between additions 0 to 31 are pending and acc's low
// bits are the last bits of the stream (its higher bits are older bits, already written).
// out needs room for the bytes of everything added (at most twice its bits / 8, stuffing
// included); the encoders check that once per block against the worst case.
struct BitCursor {
  uint8_t* out;
  uint64_t acc;
  int count;
};

PLORVEX_ALWAYS_INLINE void put_stuffed_byte(BitCursor& bits, uint8_t value) {
  *bits.out++ = value;
  if (value == 0xFF) *bits.out++ = 0;
}

// Four bytes, most significant first; one store unless one of them is 0xFF.
PLORVEX_ALWAYS_INLINE void put_stuffed_word(BitCursor& bits, uint32_t word) {
  const uint32_t inverted = ~word;  // a 0xFF byte of word is a zero byte here
  if (((inverted - 0x01010101u) & ~inverted & 0x80808080u) == 0) {
    const uint32_t big_endian = __builtin_bswap32(word);
    std::memcpy(bits.out, &big_endian, 4);
    bits.out += 4;
    return;
  }
  put_stuffed_byte(bits, static_cast<uint8_t>(word >> 24));
  put_stuffed_byte(bits, static_cast<uint8_t>(word >> 16));
  put_stuffed_byte(bits, static_cast<uint8_t>(word >> 8));
  put_stuffed_byte(bits, static_cast<uint8_t>(word));
}

// Appends the n low bits of value (n = 0 .. 32; value has no bits set above them).
PLORVEX_ALWAYS_INLINE void put_bits(BitCursor& bits, uint32_t value, int n) {
  bits.acc = (bits.acc << n) | value;
  bits.count += n;
  if (bits.count >= 32) {
    bits.count -= 32;
    put_stuffed_word(bits, static_cast<uint32_t>(bits.acc >> bits.count));
  }
}

// Completes the last partial byte with 1-bits and writes every pending byte; nothing is
// written when no bits are pending.
inline void pad_to_byte(BitCursor& bits) {
  put_bits(bits, 0x7F, 7);
  while (bits.count >= 8) {
    bits.count -= 8;
    put_stuffed_byte(bits, static_cast<uint8_t>(bits.acc >> bits.count));
  }
  bits.acc = 0;
  bits.count = 0;
}

}  // namespace plorvex
