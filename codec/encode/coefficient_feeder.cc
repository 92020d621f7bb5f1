// Hands the stored coefficient blocks of the current scan to the entropy encoder: one MCU at a
// time in interleaved scans, a block row at a time otherwise. Interleaved MCUs that reach past the right or
// bottom edge of a component are padded with dummy blocks: zero AC and the DC of the block before, so they
// cost the fewest bits (T.81 A.2.4).

#include "codec/encode/coefficient_feeder.h"

#include <cstring>

#include "codec/encode/entropy_encoder.h"

namespace plorvex {

void CoefficientFeeder::start_pass(Compressor& c, BufferMode mode) {
  if (mode != BufferMode::replay_arrays) fatal(c, msg_bad_buffer_mode);
  imcu_row = 0;
  start_imcu_row(c);
}

void CoefficientFeeder::start_imcu_row(Compressor& c) {
  if (c.layout.scan_component_count > 1) {
    mcu_rows_per_imcu_row = 1;
  } else {
    const ComponentInfo& comp = *c.layout.scan_components[0];
    mcu_rows_per_imcu_row = imcu_row + 1 < c.layout.imcu_rows ? comp.v_sampling : comp.edge_blocks_down;
  }
}

void CoefficientFeeder::feed_imcu_row(Compressor& c) {
  c.entropy_encoder->begin_imcu_row(c, imcu_row);
  CoefBlockArray rows[max_scan_components];
  for (int i = 0; i < c.layout.scan_component_count; ++i) {
    const ComponentInfo& comp = *c.layout.scan_components[i];
    const uint32_t v = static_cast<uint32_t>(comp.v_sampling);
    rows[i] = c.memory_manager->access_virt_block_array(c, arrays[comp.index], imcu_row * v, v, false);
  }
  if (c.layout.scan_component_count == 1) {
    feed_block_rows(c, rows[0]);
    return;
  }
  const bool last_imcu_row = imcu_row + 1 == c.layout.imcu_rows;
  const CoefBlock* mcu[max_blocks_per_mcu];

  for (int y = 0; y < mcu_rows_per_imcu_row; ++y) {
    for (uint32_t column = 0; column < c.layout.mcus_per_row; ++column) {
      int n = 0;
      for (int i = 0; i < c.layout.scan_component_count; ++i) {
        const ComponentInfo& comp = *c.layout.scan_components[i];
        const int width = comp.mcu_blocks_across;
        const int real_width = column + 1 < c.layout.mcus_per_row ? width : comp.edge_blocks_across;
        const uint32_t first_column = column * static_cast<uint32_t>(width);
        for (int k = 0; k < comp.mcu_blocks_down; ++k) {
          int real = 0;
          if (!last_imcu_row || y + k < comp.edge_blocks_down) {
            const CoefBlockRow row = rows[i][y + k];
            for (; real < real_width; ++real) mcu[n++] = &row[first_column + real];
          }
          for (int slot = real; slot < width; ++slot, ++n) {
            CoefBlock* dummy = dummy_blocks[n];
            dummy->coef[0] = mcu[n - 1]->coef[0];
            mcu[n] = dummy;
          }
        }
      }
      c.entropy_encoder->encode_mcu(c, mcu);
    }
  }
  ++imcu_row;
  start_imcu_row(c);
}

void CoefficientFeeder::skip_to_imcu_row(Compressor& c, uint32_t row) {
  imcu_row = row;
  start_imcu_row(c);
}

// A single-component scan has no dummy blocks, and each block is an MCU: the encoder takes the
// rest of each block row in one call.
void CoefficientFeeder::feed_block_rows(Compressor& c, CoefBlockArray rows) {
  for (int y = 0; y < mcu_rows_per_imcu_row; ++y)
    c.entropy_encoder->encode_row(c, rows[y], c.layout.mcus_per_row);
  ++imcu_row;
  start_imcu_row(c);
}

CoefficientFeeder* create_coefficient_feeder(Compressor& c, VirtualBlockArray** arrays) {
  CoefficientFeeder* feeder = pool_new<CoefficientFeeder>(c, pool_image);
  feeder->arrays = arrays;
  auto* area = static_cast<CoefBlock*>(
      c.memory_manager->alloc_large(c, pool_image, sizeof(CoefBlock) * max_blocks_per_mcu));
  std::memset(area, 0, sizeof(CoefBlock) * max_blocks_per_mcu);
  for (int i = 0; i < max_blocks_per_mcu; ++i) feeder->dummy_blocks[i] = &area[i];
  return feeder;
}

}  // namespace plorvex
