#pragma once

// Preparation of one block's spectral band for the AC scans of the progressive Huffman
// encoder (T.81 G.1.2.2 and G.1.2.3): the point-transformed magnitudes, extra bits and bit
// masks of the whole band at once, so that the emission step can jump between non-zero
// positions and zero coefficients cost nothing of their own.
//
// Band position k stands for coefficient band_order[k], where band_order is natural_order
// starting at Ss, for k = 0 .. Sl - 1 (Sl = Se - Ss + 1, at most 63). The point transform
// of an AC coefficient is a = |coefficient| >> Al.

#include <bit>
#include <cstdint>
#include <cstring>

#include "codec/common/records.h"

namespace plorvex {

// True when coefficients 1 to 63 are all zero, so that every AC band of the block is: a
// test much cheaper than preparing a band, for the many blocks (a whole frame past the end
// of damaged data, flat areas, chroma) that only extend an end-of-band run. The DC
// coefficient shares the first word with coefficients 1 to 3, which are taken one by one.
inline bool ac_coefficients_zero(const CoefBlock& block) {
  uint64_t any = static_cast<uint16_t>(block.coef[1] | block.coef[2] | block.coef[3]);
  for (int i = 4; i < 64; i += 4) {
    uint64_t word;
    std::memcpy(&word, block.coef + i, sizeof word);
    any |= word;
  }
  return any == 0;
}

// Result of an AC first-scan preparation. The arrays are 16-byte aligned for the vector
// versions of the routine.
struct FirstScanPrep {
  // Entry k = a where a != 0 (16 bits, so that the magnitude 32768 of -32768 is exact).
  alignas(16) uint16_t magnitudes[64];
  // Entry k = a for a positive coefficient, ~a (ones' complement) for a negative one; the
  // low bit_length(a) bits are the extra bits written after the symbol.
  alignas(16) uint16_t extra_bits[64];
  // Bit k of word k / 32 set when a != 0.
  uint32_t nonzero_mask[2];
};

// Result of an AC refinement-scan preparation.
struct RefineScanPrep {
  // Entry k = a for every band position, zeros included.
  alignas(16) uint16_t magnitudes[64];
  // Bit k of word k / 32 set when a != 0.
  uint32_t nonzero_mask[2];
  // Bit k of word k / 32 set when a != 0 and the coefficient is positive.
  uint32_t sign_mask[2];
};

// Writes a 64-bit mask into a pair of mask words with one store: the encoder reads the pair as
// one 64-bit value right after the preparation, and a read that spans two smaller stores
// waits for them to reach the cache instead of being forwarded.
inline void store_mask(uint32_t (&words)[2], uint64_t mask) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(words, &mask, sizeof mask);
  } else {
    words[0] = static_cast<uint32_t>(mask);
    words[1] = static_cast<uint32_t>(mask >> 32);
  }
}

// Fills out for the band. Entries of magnitudes and extra_bits at positions whose a is 0
// hold no meaning and are not to be read.
using PrepareFirstFn = void (*)(const CoefBlock& block, const int32_t* band_order, int Sl, int Al,
                                FirstScanPrep& out);
// Fills out for the band and returns last_new: the largest k whose a equals 1 (a coefficient
// that becomes non-zero in this scan), or 0 when there is none.
using PrepareRefineFn = int (*)(const CoefBlock& block, const int32_t* band_order, int Sl, int Al,
                                RefineScanPrep& out);

}  // namespace plorvex
