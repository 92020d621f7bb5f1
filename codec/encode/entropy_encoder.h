#pragma once

// The entropy encoders: each codes the MCUs of one scan, in a statistics-gathering pass or
// an output pass. Each keeps its whole coding state in its own object.

#include "codec/encode/compressor.h"

namespace plorvex {

class EntropyEncoder {
 public:
  virtual ~EntropyEncoder() = default;
  // gather = true: count symbols only; false: write the scan's entropy-coded segment.
  virtual void start_pass(Compressor& c, bool gather) = 0;
  // blocks: mcu_total_blocks pointers in MCU order.
  virtual void encode_mcu(Compressor& c, const CoefBlock* const* blocks) = 0;
  // Single-component scans, where each block is one MCU: codes count consecutive blocks of a
  // block row. An encoder whose per-MCU cost matters codes the whole run in one loop.
  virtual void encode_row(Compressor& c, const CoefBlock* blocks, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
      const CoefBlock* mcu = &blocks[i];
      encode_mcu(c, &mcu);
    }
  }
  // The feeder is about to feed iMCU row `row` from its start.
  virtual void begin_imcu_row(Compressor&, uint32_t /*row*/) {}
  // After start_pass of an output pass: writes the scan's coded data, as far as its statistics
  // pass recorded it, in place of the blocks, and returns the iMCU rows written that way (0
  // when there is no record); the feeder goes on from the next.
  virtual uint32_t write_recorded(Compressor&) { return 0; }
  virtual void finish_pass(Compressor& c) = 0;
};

EntropyEncoder* create_huffman_encoder(Compressor& c);
EntropyEncoder* create_progressive_encoder(Compressor& c);
// Sequential and progressive arithmetic coding; it has no statistics-gathering pass.
EntropyEncoder* create_arithmetic_encoder(Compressor& c);

}  // namespace plorvex
