#pragma once

// The portable AC band preparation routines of the progressive Huffman encoder, and the
// choice between them and their vector versions.

#include "codec/common/band_preparation.h"

namespace plorvex {

void prepare_first_portable(const CoefBlock& block, const int32_t* band_order, int Sl, int Al,
                            FirstScanPrep& out);
int prepare_refine_portable(const CoefBlock& block, const int32_t* band_order, int Sl, int Al,
                            RefineScanPrep& out);

// The routines to use in the current pass: the vector versions when the processor-feature
// choice allows them and they are built, else the portable ones.
PrepareFirstFn select_prepare_first();
PrepareRefineFn select_prepare_refine();

}  // namespace plorvex
