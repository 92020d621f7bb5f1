#include "codec/simd/cpu_detection.h"

#include <cstring>

#include "codec/simd/processor_features.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#define PLORVEX_X86 1
#endif

namespace plorvex {

namespace {

constexpr uint32_t leaf1_edx_sse2 = 1u << 26;
constexpr uint32_t leaf1_ecx_osxsave = 1u << 27;
constexpr uint32_t leaf1_ecx_avx = 1u << 28;
constexpr uint32_t leaf7_ebx_avx2 = 1u << 5;
constexpr uint32_t leaf7_ebx_avx512f = 1u << 16;
constexpr uint32_t leaf7_ebx_avx512bw = 1u << 30;
constexpr uint32_t leaf7_ecx_avx512vbmi = 1u << 1;
constexpr uint64_t xcr0_avx_state = 0x6;      // bit 1: XMM state, bit 2: YMM state
constexpr uint64_t xcr0_avx512_state = 0xE6;  // and bit 5: opmask, 6 and 7: the ZMM registers

class HostCpuid : public CpuidSource {
 public:
  bool has_cpuid() const override {
#ifdef PLORVEX_X86
    // Also performs the ID-flag test where CPUID may be missing (32-bit processors).
    return __get_cpuid_max(0, nullptr) != 0;
#else
    return false;
#endif
  }

  CpuidRegisters cpuid(uint32_t leaf, uint32_t subleaf) const override {
    CpuidRegisters r;
#ifdef PLORVEX_X86
    __cpuid_count(leaf, subleaf, r.eax, r.ebx, r.ecx, r.edx);
#else
    (void)leaf;
    (void)subleaf;
#endif
    return r;
  }

  uint64_t xgetbv0() const override {
#ifdef PLORVEX_X86
    uint32_t low = 0;
    uint32_t high = 0;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return (static_cast<uint64_t>(high) << 32) | low;
#else
    return 0;
#endif
  }
};

}  // namespace

const CpuidSource& host_cpuid() {
  static const HostCpuid host;
  return host;
}

uint32_t detect_processor_features(const CpuidSource& cpu) {
  if (!cpu.has_cpuid()) return 0;
  const uint32_t max_leaf = cpu.cpuid(0, 0).eax;
  if (max_leaf == 0) return 0;

  uint32_t features = 0;
  const CpuidRegisters leaf1 = cpu.cpuid(1, 0);
  if (leaf1.edx & leaf1_edx_sse2) features |= feature_sse2;

  // AVX2 counts when XCR0 shows either the XMM or the YMM state. The wide registers are
  // usable only when the operating system saves them on a task switch: XCR0 must hold every
  // state the instructions touch (a YMM register without its upper half saved would be
  // corrupted), which feature_ymm_state and feature_avx512 record.
  const bool has_xgetbv = (leaf1.ecx & leaf1_ecx_osxsave) != 0 && (leaf1.ecx & leaf1_ecx_avx) != 0;
  if (max_leaf >= 7 && has_xgetbv) {
    const CpuidRegisters leaf7 = cpu.cpuid(7, 0);
    const uint64_t xcr0 = cpu.xgetbv0();
    if ((leaf7.ebx & leaf7_ebx_avx2) != 0 && (xcr0 & xcr0_avx_state) != 0) features |= feature_avx2;
    if ((xcr0 & xcr0_avx_state) == xcr0_avx_state) features |= feature_ymm_state;
    constexpr uint32_t avx512_ebx = leaf7_ebx_avx512f | leaf7_ebx_avx512bw;
    if ((leaf7.ebx & avx512_ebx) == avx512_ebx && (leaf7.ecx & leaf7_ecx_avx512vbmi) != 0 &&
        (xcr0 & xcr0_avx512_state) == xcr0_avx512_state) {
      features |= feature_avx512;
    }
  }
  return features;
}

FeatureChoice apply_feature_overrides(uint32_t detected, const EnvironmentLookup& lookup) {
  struct Override {
    const char* name;
    uint32_t keep;
  };
  static constexpr Override masks[] = {
      // No routine uses MMX, 3DNow! or SSE alone, so keeping only them leaves the portable
      // routines.
      {"JSIMD_FORCEMMX", 0},
      {"JSIMD_FORCE3DNOW", 0},
      {"JSIMD_FORCESSE", 0},
      {"JSIMD_FORCESSE2", feature_sse2},
      {"JSIMD_FORCEAVX2", feature_avx2},
      {"JSIMD_FORCENONE", 0},
      // Keeps the AVX-512 routines and the SSE2 ones that they need beside them.
      {"JSIMD_FORCEAVX512", feature_avx512 | feature_sse2},
  };
  auto is_one = [&lookup](const char* name) {
    const char* value = lookup(name);
    return value != nullptr && std::strcmp(value, "1") == 0;
  };

  FeatureChoice choice;
  choice.features = detected;
  for (const Override& o : masks) {
    if (is_one(o.name)) choice.features &= o.keep;
  }
  if (is_one("JSIMD_NOHUFFENC")) choice.vector_huffman_allowed = false;
  return choice;
}

}  // namespace plorvex
