#pragma once

// The bit output of Huffman-coded segments, shared by the sequential and progressive encoders
// and their vector kernels: bits go out most significant first, every 0xFF byte is followed
// by a stuffed 0x00 (T.81 B.1.1.5), and the last byte of a segment is completed with 1-bits
// (T.81 F.1.2.3).

#include <bit>
#include <cstdint>
#include <cstring>

// The writers are one straight sequence in the block coders; they must not become calls.
#if defined(__GNUC__) || defined(__clang__)
#define PLORVEX_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define PLORVEX_ALWAYS_INLINE inline
#endif

namespace plorvex {

// Output position and pending bits. Bits enter acc at the right; when a 64-bit word is full
// it leaves as eight bytes, so between additions 0 to 63 are pending and acc's low count bits
// are the last bits of the stream (its higher bits are older bits, already written).
// out needs room for the bytes of everything pending and added (at most twice their bits / 8,
// stuffing included); the encoders check that once per block against the worst case.
struct BitCursor {
  uint8_t* out;
  uint64_t acc;
  int count;
};

PLORVEX_ALWAYS_INLINE void put_stuffed_byte(BitCursor& bits, uint8_t value) {
  *bits.out++ = value;
  if (value == 0xFF) *bits.out++ = 0;
}

// Eight bytes, most significant first; one store unless one of them is 0xFF.
PLORVEX_ALWAYS_INLINE void put_stuffed_word(BitCursor& bits, uint64_t word) {
  const uint64_t inverted = ~word;  // a 0xFF byte of word is a zero byte here
  if (((inverted - 0x0101010101010101u) & ~inverted & 0x8080808080808080u) == 0) {
    // The stream wants the word's most significant byte first: the native order on a
    // big-endian machine, reversed on a little-endian one.
    uint64_t big_endian = word;
    if constexpr (std::endian::native == std::endian::little) big_endian = __builtin_bswap64(word);
    std::memcpy(bits.out, &big_endian, 8);
    bits.out += 8;
    return;
  }
  for (int shift = 56; shift >= 0; shift -= 8) put_stuffed_byte(bits, static_cast<uint8_t>(word >> shift));
}

// Appends the n low bits of value (n = 0 .. 32; value has no bits set above them).
PLORVEX_ALWAYS_INLINE void put_bits(BitCursor& bits, uint32_t value, int n) {
  const int room = 64 - bits.count;
  if (n < room) {
    bits.acc = (bits.acc << n) | value;
    bits.count += n;
    return;
  }
  // The word is full with the first room bits of value (room <= n <= 32 here).
  const int left = n - room;
  put_stuffed_word(bits, (bits.acc << room) | (uint64_t{value} >> left));
  bits.acc = value;
  bits.count = left;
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
