#pragma once

// SSE2 version of the sequential Huffman block coder (T.81 F.1.2.1 and F.1.2.2). It writes
// exactly the bytes of the portable coder, 0xFF stuffing included, and leaves the bit state
// as the portable coder does: bit_count = 0 to 15 pending bits, right-aligned in bit_buffer,
// whose higher bits are the stream's preceding bits. Defined on x86 builds only, where
// PLORVEX_HAVE_SSE2_BLOCK_CODER is set; can_vector_encode_block decides at run time.

#include <cstdint>

#include "codec/common/records.h"
#include "codec/encode/compressor.h"
#include "codec/encode/huffman_tables.h"

#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
#define PLORVEX_HAVE_SSE2_BLOCK_CODER 1

namespace plorvex {

// Output position and bit state of one block. out must have room for the largest output of a
// block (every code and extra-bit field of 16 bits, each byte stuffed).
struct BlockBits {
  uint8_t* out;
  uint32_t bit_buffer;
  int bit_count;
};

// Codes one block with the DC prediction last_dc. A symbol without a code, or an AC magnitude
// of category 16, stops the job with "DCT coefficient out of range", as the portable coder does.
void encode_block_sse2(Compressor& c, BlockBits& bits, const CoefBlock& block, int32_t last_dc,
                       const HuffCodeTable& dc_table, const HuffCodeTable& ac_table);

}  // namespace plorvex

#endif
