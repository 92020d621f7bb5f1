#pragma once

// The encoding form of a Huffman table and the magnitude category of a coefficient, read by
// the Huffman encoders and their vector kernels.

#include <bit>
#include <cstdint>

namespace plorvex {

// Code word and length of each symbol; a length of 0 means the symbol has no code.
struct HuffCodeTable {
  uint32_t codes[256];  // right-aligned code words
  int8_t lengths[256];
};

// The magnitude category SSSS of T.81 F.1.2.1 and F.1.2.2: the number of significant bits of
// a magnitude (0 for 0, 16 for 32768 .. 65535).
constexpr int magnitude_category(uint32_t magnitude) { return std::bit_width(magnitude); }

}  // namespace plorvex
