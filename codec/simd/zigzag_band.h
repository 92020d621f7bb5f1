#pragma once

// What the register kernels of the band preparation need to know about a band order: the
// encoders pass natural_order + Ss, so the kernels can build the zigzag order from tables of
// their own instead of loading every coefficient through the order. Any other order takes the
// gather route, which follows band_order entry by entry.

#include <cstdint>

#include "codec/common/records.h"

namespace plorvex {

// Ss when band_order is natural_order + Ss and the band of Sl positions ends within the
// block (Ss + Sl <= 64), else -1. The addresses are compared as numbers, since band_order
// may point into another array.
inline int zigzag_band_start(const int32_t* band_order, int Sl) {
  const uintptr_t offset =
      reinterpret_cast<uintptr_t>(band_order) - reinterpret_cast<uintptr_t>(natural_order);
  if (offset % sizeof(int32_t) != 0 || offset / sizeof(int32_t) >= 64) return -1;
  const int Ss = static_cast<int>(offset / sizeof(int32_t));
  return Ss + Sl <= 64 ? Ss : -1;
}

}  // namespace plorvex
