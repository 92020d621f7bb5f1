#pragma once

// The vector routines of the entropy encoders, one function each: it returns the routine when
// it is built and the processor-feature choice allows it, else null, so that callers take
// their portable routine without knowing what was built.

#include <cstdint>

#include "codec/common/band_preparation.h"
#include "codec/common/huffman_bit_cursor.h"
#include "codec/common/huffman_code_table.h"
#include "codec/common/records.h"

namespace plorvex {

// Codes one block of a sequential Huffman scan (T.81 F.1.2.1 and F.1.2.2) with the DC
// prediction last_dc. False, with the cursor's state undefined, when the tables cannot code
// it: a symbol without a code or an AC magnitude of category 16.
using HuffmanBlockCoder = bool (*)(BitCursor& bits, const CoefBlock& block, int32_t last_dc,
                                   const HuffCodeTable& dc_table, const HuffCodeTable& ac_table);

HuffmanBlockCoder vector_block_coder();
PrepareFirstFn vector_prepare_first();
PrepareRefineFn vector_prepare_refine();

}  // namespace plorvex
