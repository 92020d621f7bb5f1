#pragma once

// The sequential Huffman block coder (T.81 F.1.2.1 and F.1.2.2) and the choice between it and
// its vector version, which writes the same bytes.

#include "codec/simd/vector_kernels.h"

namespace plorvex {

// Largest output of one block: up to 63 pending bits, a 16-bit DC code with 16 extra bits,
// 63 AC codes of 16 bits with 16 extra bits each and three ZRL codes, with a stuffed 0x00
// after every byte.
inline constexpr uint32_t max_block_bits = 63 + 32 + 63 * 32 + 3 * 16;
inline constexpr uint32_t max_block_bytes = 2 * ((max_block_bits + 7) / 8);

// The portable coder (a HuffmanBlockCoder).
bool code_block_portable(BitCursor& bits, const CoefBlock& block, int32_t last_dc,
                         const HuffCodeTable& dc_table, const HuffCodeTable& ac_table);

// The vector coder when it is built and allowed, else the portable one.
HuffmanBlockCoder select_block_coder();

}  // namespace plorvex
