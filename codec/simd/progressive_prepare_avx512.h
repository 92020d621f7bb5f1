#pragma once

// AVX-512 versions of the AC preparation routines of the progressive encoders, on x86-64
// builds only (PLORVEX_HAVE_AVX512_PREPARE). The whole block sits in two registers and one
// two-register byte permutation per 32 band positions puts its coefficients in zigzag order;
// the bit masks come straight from mask registers. They give exactly the results of the
// portable routines and run only where vector_prepare_level() allows AVX-512.

#include "codec/simd/vector_kernels.h"

#if defined(__x86_64__)  // compiled by GCC-style target attributes
#define PLORVEX_HAVE_AVX512_PREPARE 1

namespace plorvex {

void prepare_first_avx512(const CoefBlock& block, const int32_t* band_order, int Sl, int Al,
                          FirstScanPrep& out);
int prepare_refine_avx512(const CoefBlock& block, const int32_t* band_order, int Sl, int Al,
                          RefineScanPrep& out);

}  // namespace plorvex

#endif
