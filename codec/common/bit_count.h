#pragma once

// Set-bit counts without the popcount instruction: portable builds have none, and the
// library call std::popcount becomes there costs more than these few operations.

#include <cstdint>

namespace plorvex {

inline constexpr uint64_t every_byte = 0x0101010101010101u;

// The set bits of each byte of x, in that byte.
inline uint64_t byte_bit_counts(uint64_t x) {
  x -= (x >> 1) & 0x5555555555555555u;
  x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
  return (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
}

inline int portable_bit_count(uint64_t x) {
  return static_cast<int>((byte_bit_counts(x) * every_byte) >> 56);
}

}  // namespace plorvex
