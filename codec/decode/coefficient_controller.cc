#include "codec/decode/coefficient_controller.h"

#include "codec/decode/entropy_decoder.h"
#include "codec/decode/input_controller.h"

namespace plorvex {

namespace {

uint32_t round_up(uint32_t value, int32_t multiple) {
  const uint32_t m = static_cast<uint32_t>(multiple);
  return (value + m - 1) / m * m;
}

}  // namespace

CoefficientController* create_coefficient_controller(Decompressor& d) {
  auto* controller = pool_new<CoefficientController>(d, pool_image);
  // A progressive scan may look one iMCU row above and below; sequential reading needs
  // only the current one. Room is left for the dummy blocks of edge MCUs.
  const int32_t access_factor = d.progressive ? 3 : 1;
  for (int32_t i = 0; i < d.component_count; ++i) {
    const ComponentInfo& c = d.components[i];
    controller->whole_image[i] = d.memory_manager->request_virt_block_array(
        d, pool_image, true, round_up(c.blocks_across, c.h_sampling), round_up(c.blocks_down, c.v_sampling),
        static_cast<uint32_t>(c.v_sampling * access_factor));
    controller->whole_image[i]->side_bytes_per_unit = d.entropy_decoder->side_bytes_per_block();
  }
  d.coefficient_controller = controller;
  return controller;
}

void CoefficientController::start_pass(Decompressor& d) {
  d.input_imcu_row = 0;
  start_row(d);
}

void CoefficientController::start_row(Decompressor& d) {
  if (d.layout.scan_component_count > 1) {
    mcu_rows_here = 1;
  } else {
    const ComponentInfo& c = *d.layout.scan_components[0];
    mcu_rows_here = d.input_imcu_row < d.layout.imcu_rows - 1 ? c.v_sampling : c.edge_blocks_down;
  }
  mcu_column = 0;
  mcu_row_offset = 0;
}

// MCUs of the current scan from the start of the current iMCU row to the end of the scan.
uint64_t CoefficientController::remaining_mcus(const Decompressor& d) const {
  const uint64_t rows_left = d.layout.imcu_rows - d.input_imcu_row;
  uint64_t mcu_rows = rows_left;
  if (d.layout.scan_component_count == 1) {
    const ComponentInfo& c = *d.layout.scan_components[0];
    mcu_rows =
        (rows_left - 1) * static_cast<uint64_t>(c.v_sampling) + static_cast<uint64_t>(c.edge_blocks_down);
  }
  return mcu_rows * d.layout.mcus_per_row;
}

InputStatus CoefficientController::consume_data(Decompressor& d) {
  if (mcu_row_offset == 0 && mcu_column == 0 &&
      d.entropy_decoder->skip_remaining_mcus(d, remaining_mcus(d))) {
    // Nothing of the scan is left to decode: the arrays keep what they hold.
    d.input_imcu_row = d.layout.imcu_rows;
    d.input_controller->finish_pass(d);
    return InputStatus::scan_completed;
  }
  CoefBlockArray rows[max_scan_components];
  for (int32_t ci = 0; ci < d.layout.scan_component_count; ++ci) {
    const ComponentInfo& c = *d.layout.scan_components[ci];
    const auto v = static_cast<uint32_t>(c.v_sampling);
    rows[ci] =
        d.memory_manager->access_virt_block_array(d, whole_image[c.index], d.input_imcu_row * v, v, true);
  }

  for (; mcu_row_offset < mcu_rows_here; ++mcu_row_offset) {
    if (d.layout.scan_component_count == 1) {
      // One block per MCU, the MCUs of the row side by side.
      d.entropy_decoder->decode_mcu_row(d, rows[0][mcu_row_offset] + mcu_column,
                                        d.layout.mcus_per_row - mcu_column);
      mcu_column = d.layout.mcus_per_row;
    }
    for (; mcu_column < d.layout.mcus_per_row; ++mcu_column) {
      int32_t block = 0;
      for (int32_t ci = 0; ci < d.layout.scan_component_count; ++ci) {
        const ComponentInfo& c = *d.layout.scan_components[ci];
        const uint32_t first_column = mcu_column * static_cast<uint32_t>(c.mcu_blocks_across);
        for (int32_t y = 0; y < c.mcu_blocks_down; ++y) {
          CoefBlock* row = rows[ci][mcu_row_offset + y] + first_column;
          for (int32_t x = 0; x < c.mcu_blocks_across; ++x) mcu_blocks[block++] = row + x;
        }
      }
      d.entropy_decoder->decode_mcu(d, mcu_blocks);
    }
    mcu_column = 0;
  }

  if (++d.input_imcu_row < d.layout.imcu_rows) {
    start_row(d);
    return InputStatus::row_completed;
  }
  d.input_controller->finish_pass(d);
  return InputStatus::scan_completed;
}

}  // namespace plorvex
