#pragma once

// Frame and scan geometry shared by both codec objects (ITU T.81 A.1.1 and A.2): component
// sizes in blocks and samples, and the block layout of one MCU, kept in each object's
// ScanLayout.

#include <algorithm>
#include <cstdint>

#include "codec/common/codec_common.h"
#include "codec/common/records.h"
#include "codec/common/scan_layout.h"

namespace plorvex {

inline constexpr int32_t max_sampling_factor = 4;

inline uint32_t ceil_div(uint64_t numerator, uint64_t denominator) {
  return static_cast<uint32_t>((numerator + denominator - 1) / denominator);
}

// Largest sampling factors of the frame (message 18 for a factor outside 1..4), then every
// component's size in blocks and in samples.
inline void size_frame_components(CodecCommon& codec, uint32_t width, uint32_t height,
                                  ComponentInfo* components, int32_t component_count, ScanLayout& layout) {
  layout.max_h_sampling = 1;
  layout.max_v_sampling = 1;
  for (int32_t i = 0; i < component_count; ++i) {
    const ComponentInfo& c = components[i];
    if (c.h_sampling < 1 || c.h_sampling > max_sampling_factor || c.v_sampling < 1 ||
        c.v_sampling > max_sampling_factor) {
      fatal(codec, msg_bad_sampling);
    }
    layout.max_h_sampling = std::max(layout.max_h_sampling, c.h_sampling);
    layout.max_v_sampling = std::max(layout.max_v_sampling, c.v_sampling);
  }
  const auto h_max = static_cast<uint64_t>(layout.max_h_sampling);
  const auto v_max = static_cast<uint64_t>(layout.max_v_sampling);
  for (int32_t i = 0; i < component_count; ++i) {
    ComponentInfo& c = components[i];
    const auto h = static_cast<uint64_t>(c.h_sampling);
    const auto v = static_cast<uint64_t>(c.v_sampling);
    c.block_size = block_size;
    c.blocks_across = ceil_div(h * width, h_max * block_size);
    c.blocks_down = ceil_div(v * height, v_max * block_size);
    c.sampled_width = ceil_div(h * width, h_max);
    c.sampled_height = ceil_div(v * height, v_max);
  }
  layout.imcu_rows = ceil_div(height, v_max * block_size);
}

// Block rows (or columns) of the last MCU row (or column) that lie inside the component.
inline int32_t edge_blocks(uint32_t blocks, int32_t sampling) {
  const auto rest = static_cast<int32_t>(blocks % static_cast<uint32_t>(sampling));
  return rest == 0 ? sampling : rest;
}

// The MCU of the current scan: one block of a single component, else Hi x Vi blocks of each
// component in scan order (message 13 beyond max_blocks_per_mcu).
inline void layout_scan_mcus(CodecCommon& codec, uint32_t width, ScanLayout& layout) {
  if (layout.scan_component_count == 1) {
    ComponentInfo& c = *layout.scan_components[0];
    layout.mcus_per_row = c.blocks_across;
    c.mcu_blocks_across = 1;
    c.mcu_blocks_down = 1;
    c.mcu_block_count = 1;
    c.edge_blocks_across = 1;
    c.edge_blocks_down = edge_blocks(c.blocks_down, c.v_sampling);
    layout.mcu_total_blocks = 1;
    layout.mcu_block_owner[0] = 0;
    return;
  }
  layout.mcus_per_row = ceil_div(width, static_cast<uint64_t>(layout.max_h_sampling) * block_size);
  layout.mcu_total_blocks = 0;
  for (int32_t ci = 0; ci < layout.scan_component_count; ++ci) {
    ComponentInfo& c = *layout.scan_components[ci];
    c.mcu_blocks_across = c.h_sampling;
    c.mcu_blocks_down = c.v_sampling;
    c.mcu_block_count = c.h_sampling * c.v_sampling;
    c.edge_blocks_across = edge_blocks(c.blocks_across, c.h_sampling);
    c.edge_blocks_down = edge_blocks(c.blocks_down, c.v_sampling);
    if (layout.mcu_total_blocks + c.mcu_block_count > max_blocks_per_mcu) fatal(codec, msg_bad_mcu_size);
    for (int32_t b = 0; b < c.mcu_block_count; ++b) layout.mcu_block_owner[layout.mcu_total_blocks++] = ci;
  }
}

}  // namespace plorvex
