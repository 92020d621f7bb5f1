// The choice among the vector versions of the AC preparation routines.

#include <iterator>

#include "codec/simd/processor_features.h"
#include "codec/simd/progressive_prepare_avx2.h"
#include "codec/simd/progressive_prepare_avx512.h"
#include "codec/simd/progressive_prepare_sse2.h"
#include "codec/simd/progressive_prepare_wasm.h"
#include "codec/simd/vector_kernels.h"

namespace plorvex {

namespace {

struct PrepareKernels {
  VectorLevel level;
  PrepareFirstFn first;
  PrepareRefineFn refine;
};

// The built kernels, widest first.
constexpr PrepareKernels built_kernels[] = {
#ifdef PLORVEX_HAVE_AVX512_PREPARE
    {VectorLevel::avx512, prepare_first_avx512, prepare_refine_avx512},
#endif
#ifdef PLORVEX_HAVE_AVX2_PREPARE
    {VectorLevel::avx2, prepare_first_avx2, prepare_refine_avx2},
#endif
#ifdef PLORVEX_HAVE_SSE2_PREPARE
    {VectorLevel::sse2, prepare_first_sse2, prepare_refine_sse2},
#endif
#ifdef PLORVEX_HAVE_WASM_PREPARE
    // A WebAssembly module with vector instructions loads only where they exist.
    {VectorLevel::none, prepare_first_wasm, prepare_refine_wasm},
#endif
    {VectorLevel::none, nullptr, nullptr},
};

// The widest built kernels at or below the allowed level.
const PrepareKernels& widest_allowed() {
  const VectorLevel allowed = vector_prepare_level();
  for (const PrepareKernels& k : built_kernels) {
    if (k.level <= allowed) return k;
  }
  return built_kernels[std::size(built_kernels) - 1];
}

}  // namespace

PrepareFirstFn vector_prepare_first() { return widest_allowed().first; }

PrepareRefineFn vector_prepare_refine() { return widest_allowed().refine; }

}  // namespace plorvex
