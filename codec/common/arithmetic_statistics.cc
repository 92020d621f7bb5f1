/*
 * Returns the adaptive bins of a scan's tables to state 0 with MPS 0, keeping areas already
 * allocated.
 */
#include "codec/common/arithmetic_statistics.h"

#include <cstring>

namespace plorvex {

namespace {

void reset_area(CodecCommon& codec, int32_t table_no, uint8_t* (&areas)[arith_table_count], int bins) {
  // The check comes before table_no is used as an index.
  if (table_no < 0 || table_no >= arith_table_count) fatal(codec, msg_no_arith_table, {table_no});
  uint8_t*& area = areas[table_no];
  // Later resets find the pointer set and only clear the bytes.
  if (area == nullptr) area = pool_array<uint8_t>(codec, pool_image, bins);
  std::memset(area, 0, bins);
}

}  // namespace

void reset_arithmetic_statistics(CodecCommon& codec, ComponentInfo* const* scan_components,
                                 int32_t scan_component_count, bool codes_dc, bool codes_ac,
                                 uint8_t* (&dc_stats)[arith_table_count],
                                 uint8_t* (&ac_stats)[arith_table_count]) {
  for (int32_t i = 0; i < scan_component_count; ++i) {
    const ComponentInfo& component = *scan_components[i];
    // Each table number is checked only if its kind is coded. Components sharing a table simply
    // clear it twice.
    if (codes_dc) reset_area(codec, component.dc_table_no, dc_stats, dc_stat_bins);
    if (codes_ac) reset_area(codec, component.ac_table_no, ac_stats, ac_stat_bins);
  }
}

}  // namespace plorvex
