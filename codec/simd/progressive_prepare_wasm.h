#pragma once

// WebAssembly SIMD versions of the AC preparation routines of the progressive Huffman
// encoder, in builds for WebAssembly with its 128-bit vector instructions
// (PLORVEX_HAVE_WASM_PREPARE). They give exactly the results of prepare_first_portable and
// prepare_refine_portable. A module built with those instructions runs only where they
// exist, so no run-time check is needed; vector_prepare_first and vector_prepare_refine
// return them as the kernels of the lowest level.

#include "codec/simd/vector_kernels.h"

#if defined(__wasm_simd128__)
#define PLORVEX_HAVE_WASM_PREPARE 1

namespace plorvex {

void prepare_first_wasm(const CoefBlock& block, const int32_t* band_order, int Sl, int Al,
                        FirstScanPrep& out);
int prepare_refine_wasm(const CoefBlock& block, const int32_t* band_order, int Sl, int Al,
                        RefineScanPrep& out);

}  // namespace plorvex

#endif
