#include "codec/simd/processor_features.h"

#include <cstdlib>

#include "codec/simd/cpu_detection.h"

namespace plorvex {

namespace {

// The process-wide choice, fixed at the first query. Several rewrites may query it from
// their own threads at once; a function-local static is initialised exactly once.
const FeatureChoice& processor_choice() {
  static const FeatureChoice choice = apply_feature_overrides(
      detect_processor_features(host_cpuid()), [](const char* name) { return std::getenv(name); });
  return choice;
}

}  // namespace

bool can_vector_encode_block() {
  const FeatureChoice& choice = processor_choice();
  return (choice.features & feature_sse2) != 0 && choice.vector_huffman_allowed;
}

bool can_vector_prepare_coefficients() { return (processor_choice().features & feature_sse2) != 0; }

VectorLevel vector_prepare_level() { return widest_vector_level(processor_choice().features); }

VectorLevel widest_vector_level(uint32_t features) {
  if ((features & feature_sse2) == 0) return VectorLevel::none;
  if ((features & feature_avx512) != 0) return VectorLevel::avx512;
  constexpr uint32_t avx2_usable = feature_avx2 | feature_ymm_state;
  if ((features & avx2_usable) == avx2_usable) return VectorLevel::avx2;
  return VectorLevel::sse2;
}

}  // namespace plorvex
