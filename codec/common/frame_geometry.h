#pragma once

// Frame and scan geometry shared by both codec objects (ITU T.81 A.1.1 and A.2): component
// sizes in blocks and samples, and the block layout of one MCU. Both objects name the fields
// alike, so the helpers take either.

#include <algorithm>
#include <cstdint>

#include "codec/common/codec_common.h"
#include "codec/common/records.h"

namespace plorvex {

inline constexpr int32_t max_sampling_factor = 4;

inline uint32_t ceil_div(uint64_t numerator, uint64_t denominator) {
  return static_cast<uint32_t>((numerator + denominator - 1) / denominator);
}

// Largest sampling factors of the frame (message 18 for a factor outside 1..4), then every
// component's size in blocks and in samples.
template <class Codec>
void size_frame_components(Codec& codec) {
  codec.max_h_sampling = 1;
  codec.max_v_sampling = 1;
  for (int32_t i = 0; i < codec.component_count; ++i) {
    const ComponentInfo& c = codec.components[i];
    if (c.h_sampling < 1 || c.h_sampling > max_sampling_factor || c.v_sampling < 1 ||
        c.v_sampling > max_sampling_factor) {
      fatal(codec, msg_bad_sampling);
    }
    codec.max_h_sampling = std::max(codec.max_h_sampling, c.h_sampling);
    codec.max_v_sampling = std::max(codec.max_v_sampling, c.v_sampling);
  }
  const auto h_max = static_cast<uint64_t>(codec.max_h_sampling);
  const auto v_max = static_cast<uint64_t>(codec.max_v_sampling);
  for (int32_t i = 0; i < codec.component_count; ++i) {
    ComponentInfo& c = codec.components[i];
    const auto h = static_cast<uint64_t>(c.h_sampling);
    const auto v = static_cast<uint64_t>(c.v_sampling);
    c.block_size = block_size;
    c.blocks_across = ceil_div(h * codec.width, h_max * block_size);
    c.blocks_down = ceil_div(v * codec.height, v_max * block_size);
    c.sampled_width = ceil_div(h * codec.width, h_max);
    c.sampled_height = ceil_div(v * codec.height, v_max);
  }
  codec.imcu_rows = ceil_div(codec.height, v_max * block_size);
}

// Block rows (or columns) of the last MCU row (or column) that lie inside the component.
inline int32_t edge_blocks(uint32_t blocks, int32_t sampling) {
  const auto rest = static_cast<int32_t>(blocks % static_cast<uint32_t>(sampling));
  return rest == 0 ? sampling : rest;
}

// The MCU of the current scan: one block of a single component, else Hi x Vi blocks of each
// component in scan order (message 13 beyond max_blocks_per_mcu).
template <class Codec>
void layout_scan_mcus(Codec& codec) {
  if (codec.scan_component_count == 1) {
    ComponentInfo& c = *codec.scan_components[0];
    codec.mcus_per_row = c.blocks_across;
    c.mcu_blocks_across = 1;
    c.mcu_blocks_down = 1;
    c.mcu_block_count = 1;
    c.edge_blocks_across = 1;
    c.edge_blocks_down = edge_blocks(c.blocks_down, c.v_sampling);
    codec.mcu_total_blocks = 1;
    codec.mcu_block_owner[0] = 0;
    return;
  }
  codec.mcus_per_row = ceil_div(codec.width, static_cast<uint64_t>(codec.max_h_sampling) * block_size);
  codec.mcu_total_blocks = 0;
  for (int32_t ci = 0; ci < codec.scan_component_count; ++ci) {
    ComponentInfo& c = *codec.scan_components[ci];
    c.mcu_blocks_across = c.h_sampling;
    c.mcu_blocks_down = c.v_sampling;
    c.mcu_block_count = c.h_sampling * c.v_sampling;
    c.edge_blocks_across = edge_blocks(c.blocks_across, c.h_sampling);
    c.edge_blocks_down = edge_blocks(c.blocks_down, c.v_sampling);
    if (codec.mcu_total_blocks + c.mcu_block_count > max_blocks_per_mcu) fatal(codec, msg_bad_mcu_size);
    for (int32_t b = 0; b < c.mcu_block_count; ++b) codec.mcu_block_owner[codec.mcu_total_blocks++] = ci;
  }
}

}  // namespace plorvex
