#pragma once

// SSE2 versions of the AC preparation routines of the progressive Huffman encoder. They give
// exactly the results of prepare_first_portable and prepare_refine_portable; they exist on
// x86 builds only, where PLORVEX_HAVE_SSE2_PREPARE is defined. Whether the processor may run
// them is decided at run time (vector_prepare_first, vector_prepare_refine). They follow
// band_order entry by entry, so the wider kernels use them for any order but the zigzag one.

#include "codec/simd/vector_kernels.h"

#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
#define PLORVEX_HAVE_SSE2_PREPARE 1

namespace plorvex {

void prepare_first_sse2(const CoefBlock& block, const int32_t* band_order, int Sl, int Al,
                        FirstScanPrep& out);
int prepare_refine_sse2(const CoefBlock& block, const int32_t* band_order, int Sl, int Al,
                        RefineScanPrep& out);

}  // namespace plorvex

#endif
