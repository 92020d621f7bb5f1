#pragma once

// Owns the whole-image coefficient arrays and hands the entropy decoder the blocks of each
// MCU of the current scan, one iMCU row per step.

#include "codec/decode/decompressor.h"

namespace plorvex {

class CoefficientController {
 public:
  // Starts the scan at its first iMCU row.
  void start_pass(Decompressor& d);
  // Decodes one iMCU row; returns row_completed, or scan_completed after the last row.
  InputStatus consume_data(Decompressor& d);

  uint32_t mcu_column = 0;                              // next MCU column to decode in the current MCU row
  int32_t mcu_row_offset = 0;                           // MCU row within the current iMCU row
  int32_t mcu_rows_here = 0;                            // MCU rows in the current iMCU row
  CoefBlock* mcu_blocks[max_blocks_per_mcu] = {};       // blocks of the MCU being decoded
  VirtualBlockArray* whole_image[max_components] = {};  // one per frame component

 private:
  void start_row(Decompressor& d);
  uint64_t remaining_mcus(const Decompressor& d) const;
};

// Created in the image pool by select_decoder_modules; requests one array per component.
CoefficientController* create_coefficient_controller(Decompressor& d);

}  // namespace plorvex
