#pragma once

// The entropy encoders: each codes the MCUs of one scan, in a statistics-gathering pass or
// an output pass.

#include "codec/encode/compressor.h"

namespace plorvex {

class EntropyEncoder {
 public:
  virtual ~EntropyEncoder() = default;
  // gather = true: count symbols only; false: write the scan's entropy-coded segment.
  virtual void start_pass(Compressor& c, bool gather) = 0;
  // blocks: mcu_total_blocks pointers in MCU order; false when the destination refused bytes.
  virtual bool encode_mcu(Compressor& c, const CoefBlock* const* blocks) = 0;
  virtual void finish_pass(Compressor& c) = 0;
};

EntropyEncoder* create_huffman_encoder(Compressor& c);
EntropyEncoder* create_progressive_encoder(Compressor& c);
// Sequential and progressive arithmetic coding; it has no statistics-gathering pass.
EntropyEncoder* create_arithmetic_encoder(Compressor& c);

}  // namespace plorvex
