#pragma once

// The code lengths of the optimal Huffman table the encoder would build from some symbol
// frequencies (merge order, 16-bit limit and symbol order exactly as in T.81 Annex K.2), found
// with a heap instead of a search over all symbols at each merge, so that the sizes of
// thousands of candidate scans can be computed from their counts alone.

#include <cstdint>

namespace plorvex {

inline constexpr int huffman_symbols = 256;

struct CodeLengths {
  uint8_t length[huffman_symbols];  // 0: symbol not in the table
  int32_t symbol_count;             // symbols in the table
};

// counts: huffman_symbols frequencies. With nothing counted the table holds symbol 0 alone,
// as the encoder's does.
void optimal_code_lengths(const uint64_t* counts, CodeLengths& out);

// Bytes of one table in a DHT segment: its class and number, 16 length counts, its symbols.
inline uint32_t table_definition_bytes(const CodeLengths& lengths) {
  return 17 + static_cast<uint32_t>(lengths.symbol_count);
}

}  // namespace plorvex
