#pragma once

// The entropy decoders: each decodes the MCUs of one scan into whole-image block arrays.

#include "codec/decode/decompressor.h"

namespace plorvex {

class EntropyDecoder {
 public:
  virtual ~EntropyDecoder() = default;
  // Checks the scan's parameters and prepares its tables; called at each scan start.
  virtual void start_pass(Decompressor& d) = 0;
  // Decodes one MCU into blocks (mcu_total_blocks pointers in MCU order); always true here.
  virtual bool decode_mcu(Decompressor& d, CoefBlock** blocks) = 0;
  // Decodes the `count` MCUs of a single-component scan from the current one to the end of
  // its MCU row, whose blocks follow one another from `first`: the same as decode_mcu for
  // each, which is what this default does. A decoder may keep its state in locals across
  // them.
  virtual void decode_mcu_row(Decompressor& d, CoefBlock* first, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
      CoefBlock* block = first + i;
      decode_mcu(d, &block);
    }
  }
  // Asked before each iMCU row with the number of MCUs left in the scan. When the scan's data
  // has ended so that none of them can change a block, a decoder may account for them all at
  // once (warnings included) and return true; the rest of the scan is then not walked. This
  // keeps a file of many empty scans over a huge frame from costing hours.
  virtual bool skip_remaining_mcus(Decompressor& /*d*/, uint64_t /*remaining*/) { return false; }
  // Bytes the decoder keeps beside each block of the whole-image arrays: the arrays' side
  // storage, made and counted against the memory limit with them.
  virtual uint32_t side_bytes_per_block() const { return 0; }
};

// Created by select_decoder_modules according to the frame's coding process.
EntropyDecoder* create_sequential_huffman_decoder(Decompressor& d);
EntropyDecoder* create_progressive_huffman_decoder(Decompressor& d);
// Sequential (SOF9) and progressive (SOF10) arithmetic-coded scans.
EntropyDecoder* create_arithmetic_decoder(Decompressor& d);

}  // namespace plorvex
