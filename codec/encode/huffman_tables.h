#pragma once

// Encoding forms of Huffman tables, symbol statistics and optimal table generation, shared by
// the sequential and progressive Huffman encoders.

#include <cstdint>

#include "codec/common/huffman_code_table.h"
#include "codec/encode/compressor.h"

namespace plorvex {

// Symbol frequencies; entry 256 is the reserved pseudo-symbol of table generation.
struct SymbolCounts {
  int32_t counts[257];
};

// Fills *slot (allocating it in the image pool when null) from dc_huff_tables[table_no] or
// ac_huff_tables[table_no]; raises 50 or 8 for missing or malformed tables.
void build_code_table(Compressor& c, bool is_dc, int table_no, HuffCodeTable** slot);

// Builds a length-limited optimal table from the frequencies (which it changes in place).
void generate_optimal_table(Compressor& c, HuffTable& table, SymbolCounts& frequencies);

}  // namespace plorvex
