#pragma once

// Decoding tables derived from a Huffman table as sent in DHT (ITU T.81 Annex C and F.2.2.3).

#include <cstdint>

#include "codec/decode/decompressor.h"

namespace plorvex {

inline constexpr int max_code_length = 16;
inline constexpr int lookahead_bits = 8;
// A lookahead entry for an 8-bit prefix that is not a whole code: "length 9", no symbol.
inline constexpr int32_t lookahead_miss = (lookahead_bits + 1) << 8;

// The combined AC table of the fast path looks at this many bits: one lookup yields the run,
// the size and, when the value bits fit as well, the extended value of a coefficient.
inline constexpr int fast_ac_bits = 10;
// Entry layout: the bits used in bits 0-4 (code and value bits, or only the code bits when
// fast_ac_value_missing is set because the value bits reach beyond the looked-at bits; 0
// when the code is longer than lookahead_bits), the symbol (run << 4 | size) in bits 8-15 and
// the extended value in bits 16-31. Only codes of at most lookahead_bits bits have entries:
// the general path refills differently while it reads a longer code bit by bit.
inline constexpr int32_t fast_ac_used_mask = 31;
inline constexpr int32_t fast_ac_value_missing = 1 << 7;

// The derived form of one HuffTable, rebuilt in place at every scan start.
struct DerivedTable {
  // For code length l (1..16) the largest code of that length, or -1 if there is none.
  // Entry 17 is larger than any 17-bit value, so the bit-serial search stops by length 17.
  int32_t max_code[18];
  // For code length l: index in source->symbols of the first code of that length, minus
  // that code; a code of length l is symbol source->symbols[code + value_offset[l]].
  int32_t value_offset[18];
  const HuffTable* source;
  // Indexed by the next 8 bits of input: (code length << 8) | symbol for a code of at most
  // 8 bits, lookahead_miss when the code is longer.
  int32_t lookahead[1 << lookahead_bits];
  // AC tables only: indexed by the next fast_ac_bits of input, entries as described above.
  int32_t fast_ac[1 << fast_ac_bits];
};

enum class HuffClass { dc, ac };

// Builds the derived table of table `number` of the given class into slots[number],
// allocating it in the image pool on first use, and returns it. Fatal 50 for an undefined
// table or a number outside 0..3, 8 for a bogus one.
DerivedTable* make_derived_table(Decompressor& d, HuffClass table_class, int32_t number,
                                 DerivedTable* (&slots)[4]);

// Gives every empty slot DC 0, DC 1, AC 0 and AC 1 the Annex K table (K.3 to K.6), for
// sequential files that rely on the standard tables without sending them.
void install_standard_huffman_tables(Decompressor& d);

}  // namespace plorvex
