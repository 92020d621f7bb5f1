#include "codec/simd/processor_features.h"

#include <cstdlib>

#include "codec/simd/cpu_detection.h"

namespace plorvex {

namespace {

constexpr uint32_t features_undetermined = 0xFFFFFFFFu;

// The process-wide choice, fixed at the first query (single-threaded, so no lock).
uint32_t processor_features = features_undetermined;
int vector_huffman_allowed = 1;

void init_processor_features() {
  if (processor_features != features_undetermined) return;
  const FeatureChoice choice = apply_feature_overrides(detect_processor_features(host_cpuid()),
                                                       [](const char* name) { return std::getenv(name); });
  processor_features = choice.features;
  vector_huffman_allowed = choice.vector_huffman_allowed ? 1 : 0;
}

}  // namespace

bool can_vector_encode_block() {
  init_processor_features();
  return (processor_features & feature_sse2) != 0 && vector_huffman_allowed != 0;
}

bool can_vector_prepare_coefficients() {
  init_processor_features();
  return (processor_features & feature_sse2) != 0;
}

}  // namespace plorvex
