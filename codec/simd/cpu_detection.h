#pragma once

// Processor feature detection with CPUID and XGETBV, and the JSIMD_ environment overrides,
// written against small interfaces so that tests can supply both.

#include <cstdint>
#include <functional>

namespace plorvex {

struct CpuidRegisters {
  uint32_t eax = 0;
  uint32_t ebx = 0;
  uint32_t ecx = 0;
  uint32_t edx = 0;
};

// The processor's identification instructions.
class CpuidSource {
 public:
  virtual ~CpuidSource() = default;
  // False when the processor cannot execute CPUID.
  virtual bool has_cpuid() const = 0;
  virtual CpuidRegisters cpuid(uint32_t leaf, uint32_t subleaf) const = 0;
  // Extended control register 0; asked only when CPUID reports OSXSAVE.
  virtual uint64_t xgetbv0() const = 0;
};

// The processor this program runs on; reports no CPUID on other architectures.
const CpuidSource& host_cpuid();

// Feature bits (ProcessorFeature) that the processor reports.
uint32_t detect_processor_features(const CpuidSource& cpu);

// Returns the value of an environment variable, or null when it is not set.
using EnvironmentLookup = std::function<const char*(const char* name)>;

struct FeatureChoice {
  uint32_t features = 0;
  bool vector_huffman_allowed = true;
};

// Applies the JSIMD_ variables in their fixed order to the detected features: the seven
// FORCE and NOHUFFENC variables, then JSIMD_FORCEAVX512. Each acts only when its value is
// exactly "1".
FeatureChoice apply_feature_overrides(uint32_t detected, const EnvironmentLookup& lookup);

}  // namespace plorvex
