#pragma once

// The block layout of the frame and of the current scan (ITU T.81 A.1.1 and A.2), which the
// decoder and the encoder both derive from the frame header and the scan's components, so the
// geometry routines and the entropy coders read it from one record.

#include <cstdint>

#include "codec/common/records.h"

namespace plorvex {

struct ScanLayout {
  // Largest sampling factors of the frame.
  int32_t max_h_sampling = 0;
  int32_t max_v_sampling = 0;
  // Rows of the frame's iMCUs: max_v_sampling block rows each.
  uint32_t imcu_rows = 0;
  // The components of the current scan, in scan order.
  int32_t scan_component_count = 0;
  ComponentInfo* scan_components[max_scan_components] = {};
  uint32_t mcus_per_row = 0;
  // Blocks of one MCU of the current scan, and the scan component each one belongs to.
  int32_t mcu_total_blocks = 0;
  int32_t mcu_block_owner[max_blocks_per_mcu] = {};
};

}  // namespace plorvex
