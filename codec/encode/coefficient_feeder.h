#pragma once

// Hands the stored blocks of the current scan to the entropy encoder, one MCU at a time with
// dummy blocks beyond the right and bottom edges in interleaved scans, and a block row at a
// time in single-component scans.

#include <cstdint>

#include "codec/encode/compressor.h"

namespace plorvex {

enum class BufferMode : int32_t {
  replay_arrays = 2,  // blocks come from the whole-image arrays, read and never written
};

class CoefficientFeeder {
 public:
  void start_pass(Compressor& c, BufferMode mode);
  // Encodes every MCU of one iMCU row.
  void feed_imcu_row(Compressor& c);
  // The next row fed is iMCU row `row`, from its start: the encoder has written the rows
  // before it already.
  void skip_to_imcu_row(Compressor& c, uint32_t row);

  uint32_t imcu_row = 0;
  int32_t mcu_rows_per_imcu_row = 0;
  VirtualBlockArray** arrays = nullptr;
  CoefBlock* dummy_blocks[max_blocks_per_mcu] = {};

 private:
  void start_imcu_row(Compressor& c);
  void feed_block_rows(Compressor& c, CoefBlockArray rows);
};

CoefficientFeeder* create_coefficient_feeder(Compressor& c, VirtualBlockArray** arrays);

}  // namespace plorvex
