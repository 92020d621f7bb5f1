// Adjusting the compressor's parameters for a planned transform: result size, grayscale
// reduction, exchanged sampling factors and transposed quantization tables.

#include <utility>

#include "codec/decode/decompressor.h"
#include "transform/transform.h"

namespace plorvex {

namespace {

// Has to name the same codes for which transform_traits sets transposes: planning uses that table,
// and a mismatch would leave the sampling factors unswapped for a transposed plan.
bool is_transposing(TransformCode t) {
  return t == TransformCode::transpose || t == TransformCode::transverse || t == TransformCode::rotate_90 ||
         t == TransformCode::rotate_270;
}

void reduce_to_grayscale(Decompressor& d, Compressor& c) {
  const bool suitable = (c.color_space == ColorSpace::ycbcr && c.component_count == 3) ||
                        (c.color_space == ColorSpace::grayscale && c.component_count == 1);
  // The first component becomes the whole picture, so it must be sampled at full resolution; a
  // subsampled one would cover the frame with too few blocks.
  if (!suitable || d.components[0].h_sampling != d.layout.max_h_sampling ||
      d.components[0].v_sampling != d.layout.max_v_sampling) {
    fatal(c, msg_conversion_not_supported);
  }
  check_state(c, {GlobalState::encoder_start});
  // Kept aside because the table numbers are reset to 0 below, while the blocks still need the
  // table they were quantized with.
  const int32_t luminance_table = c.components[0].quant_table_no;
  c.color_space = ColorSpace::grayscale;
  c.emit_adobe = false;
  c.emit_jfif = true;
  c.component_count = 1;
  ComponentInfo& first = c.components[0];
  first.id = 1;
  first.h_sampling = first.v_sampling = 1;
  first.quant_table_no = first.dc_table_no = first.ac_table_no = 0;
  first.quant_table_no = luminance_table;
}

// Exchanges width and height, the sampling factors of every component, and transposes the
// 8 x 8 quantizer values of every table present.
void transpose_critical_parameters(Compressor& c) {
  std::swap(c.width, c.height);
  for (int ci = 0; ci < c.component_count; ++ci) {
    std::swap(c.components[ci].h_sampling, c.components[ci].v_sampling);
  }
  for (QuantTable* table : c.quant_tables) {
    if (table == nullptr) continue;
    for (int r = 0; r < 8; ++r) {
      // Visits the entries above the diagonal, so each pair is exchanged once: entry 1 with entry
      // 8, for example. Running over all 64 would swap every pair back.
      for (int col = r + 1; col < 8; ++col) std::swap(table->values[r * 8 + col], table->values[col * 8 + r]);
    }
  }
}

}  // namespace

VirtualBlockArray** adjust_transform_parameters(Decompressor& d, Compressor& c,
                                                VirtualBlockArray** source_arrays, TransformInfo& info) {
  if (info.force_grayscale) {
    reduce_to_grayscale(d, c);
  } else if (info.component_count == 1) {
    // Matches the plan, which gives a single component 1 x 1 sampling and 8-pixel iMCUs.
    c.components[0].h_sampling = c.components[0].v_sampling = 1;
  }

  if (is_transposing(info.transform)) {
    // Stored crosswise because transpose_critical_parameters swaps them again: a 640 x 480 source
    // turned by 90 degrees has output 480 x 640, is set here as 640 x 480 and ends as 480 x 640.
    c.width = info.output_height;
    c.height = info.output_width;
    transpose_critical_parameters(c);
  } else {
    c.width = info.output_width;
    c.height = info.output_height;
  }

  // Without workspace arrays the blocks stay where they are or are flipped in place, so the caller
  // writes from the source arrays.
  return info.workspace_arrays != nullptr ? info.workspace_arrays : source_arrays;
}

}  // namespace plorvex
