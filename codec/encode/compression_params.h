#pragma once

// Compression parameters: the two families of defaults, colour spaces with their component
// tables, standard tables and the progression scripts.

#include <cstdint>

#include "codec/encode/compressor.h"

namespace plorvex {

void set_defaults(Compressor& c);
void choose_default_colorspace(Compressor& c);
void set_colorspace(Compressor& c, ColorSpace space);
void set_scaled_quant_table(Compressor& c, int slot, const uint16_t basic[64], int percentage);
void install_standard_huff_tables(Compressor& c);
void install_huff_table(Compressor& c, HuffTable** slot, const uint8_t counts[17], const uint8_t* symbols);
// The fixed progressive script, or the candidate script of the installed scan search when
// scan_optimization is on and the frame has one.
void simple_progression(Compressor& c);

}  // namespace plorvex
