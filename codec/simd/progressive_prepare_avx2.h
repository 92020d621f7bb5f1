#pragma once

// AVX2 versions of the AC preparation routines of the progressive encoders, on x86-64
// builds only (PLORVEX_HAVE_AVX2_PREPARE). Each row of the block is broadcast to both lanes
// of a register and byte shuffles from per-row tables put 16 band positions at a time in
// zigzag order. They give exactly the results of the portable routines and run only where
// vector_prepare_level() allows AVX2.

#include "codec/simd/vector_kernels.h"

#if defined(__x86_64__)  // compiled by GCC-style target attributes
#define PLORVEX_HAVE_AVX2_PREPARE 1

namespace plorvex {

void prepare_first_avx2(const CoefBlock& block, const int32_t* band_order, int Sl, int Al,
                        FirstScanPrep& out);
int prepare_refine_avx2(const CoefBlock& block, const int32_t* band_order, int Sl, int Al,
                        RefineScanPrep& out);

}  // namespace plorvex

#endif
