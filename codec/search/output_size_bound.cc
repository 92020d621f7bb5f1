#include "codec/search/output_size_bound.h"

#include "codec/common/memory_manager.h"

namespace plorvex {

namespace {

// Values that every Huffman scan codes without a range error (categories up to 10 for AC
// values, and up to 11 for a DC difference between two such values).
constexpr int32_t max_safe_coefficient = 1023;

bool coefficients_in_range(Compressor& c, VirtualBlockArray* array) {
  const uint32_t written_rows =
      array->first_undef_row < array->rows_in_array ? array->first_undef_row : array->rows_in_array;
  for (uint32_t row = 0; row < written_rows; ++row) {
    const CoefBlock* blocks = c.memory_manager->access_virt_block_array(c, array, row, 1, false)[0];
    for (uint32_t b = 0; b < array->units_per_row; ++b) {
      for (const int16_t v : blocks[b].coef) {
        if (v > max_safe_coefficient || v < -max_safe_coefficient) return false;
      }
    }
  }
  return true;
}

}  // namespace

bool every_output_exceeds(Compressor& c, VirtualBlockArray** arrays, uint64_t size) {
  if (c.params.arithmetic_coding || !c.progressive || !c.params.optimize_huffman ||
      c.error_manager->trace_level != 0) {
    return false;
  }
  // The first DC scan codes every block of every component, each with a code of one bit
  // or more.
  uint64_t blocks = 0;
  for (int32_t ci = 0; ci < c.component_count; ++ci) {
    blocks += uint64_t{c.components[ci].blocks_across} * c.components[ci].blocks_down;
  }
  if (blocks / 8 <= size) return false;
  for (int32_t ci = 0; ci < c.component_count; ++ci) {
    if (!coefficients_in_range(c, arrays[ci])) return false;
  }
  return true;
}

}  // namespace plorvex
