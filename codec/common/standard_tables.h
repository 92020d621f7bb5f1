#pragma once

// The example tables of ITU T.81 Annex K: quantization tables K.1 and K.2 (natural order)
// and Huffman tables K.3 to K.6.

#include <cstdint>

namespace plorvex {

struct StandardHuffTable {
  uint8_t counts[17];  // counts[0] unused
  const uint8_t* symbols;
  int symbol_count;
};

extern const uint16_t luminance_quant_table[64];      // K.1
extern const uint16_t chrominance_quant_table[64];    // K.2
extern const StandardHuffTable luminance_dc_table;    // K.3
extern const StandardHuffTable chrominance_dc_table;  // K.4
extern const StandardHuffTable luminance_ac_table;    // K.5
extern const StandardHuffTable chrominance_ac_table;  // K.6

}  // namespace plorvex
