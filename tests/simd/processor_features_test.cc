/*
 * Checks three steps in turn: feature bits are read from CPUID and XCR0, JSIMD_ environment
 * variables mask them, and the bits left pick a vector level. The first three tests do not depend
 * on the host: detection runs on a simulated processor that each case alters, while masking and
 * level choice are given feature sets directly. The last test chains the same functions over the
 * host processor and the real environment, and expects the argument-free queries to agree with the
 * result.
 */
#include "codec/simd/processor_features.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "codec/simd/cpu_detection.h"

namespace plorvex {
namespace {

// A processor described by its CPUID leaves and XCR0.
class FakeCpuid : public CpuidSource {
 public:
  bool has_cpuid() const override { return cpuid_present; }
  // A leaf missing from the map gives default registers instead of a failure, so reading a leaf
  // the test never described goes unnoticed; a subleaf other than 0 is reported.
  CpuidRegisters cpuid(uint32_t leaf, uint32_t subleaf) const override {
    EXPECT_EQ(subleaf, 0u);
    const auto found = leaves.find(leaf);
    return found == leaves.end() ? CpuidRegisters{} : found->second;
  }
  // On real hardware XGETBV faults unless the system has set OSXSAVE (leaf 1, ECX bit 27), so
  // detection has to test that bit before it calls this. The "no OSXSAVE" case leaves xcr0 fully
  // set, so a call made too early shows up here.
  uint64_t xgetbv0() const override {
    EXPECT_TRUE(leaves.at(1).ecx & (1u << 27)) << "XGETBV without OSXSAVE";
    return xcr0;
  }

  bool cpuid_present = true;
  // Keyed by leaf alone, since only subleaf 0 is expected. Initializers list the registers as EAX,
  // EBX, ECX, EDX.
  std::map<uint32_t, CpuidRegisters> leaves;
  uint64_t xcr0 = 0;
};

// A modern processor: MMX, SSE, SSE2, AVX2 and AVX-512 (F, BW, VBMI) with OS support, and
// 3DNow! (which no routine uses, so they are not reported).
FakeCpuid full_processor() {
  FakeCpuid cpu;
  // EAX is the highest standard leaf. Lowering it to 6 must hide leaf 7 even though the map still
  // holds it.
  cpu.leaves[0] = {7, 0, 0, 0};
  // ECX: OSXSAVE (27) and AVX (28). EDX: MMX (23), SSE (25) and SSE2 (26).
  cpu.leaves[1] = {0, 0, (1u << 27) | (1u << 28), (1u << 23) | (1u << 25) | (1u << 26)};
  // EBX: AVX2 (5), AVX-512 F (16) and BW (30). ECX: VBMI (1).
  cpu.leaves[7] = {0, (1u << 5) | (1u << 16) | (1u << 30), 1u << 1, 0};
  cpu.leaves[0x80000000] = {0x80000001, 0, 0, 0};
  cpu.leaves[0x80000001] = {0, 0, 0, 1u << 31};
  // Bits 0 to 2 are x87, XMM and YMM state; 5 to 7 are opmask, upper ZMM halves and the upper 16
  // ZMM registers. So 0x7 drops all three AVX-512 states, 0xC7 only opmask and 0x67 only the upper
  // 16.
  cpu.xcr0 = 0xE7;
  return cpu;
}

constexpr uint32_t all_features = feature_sse2 | feature_avx2 | feature_avx512 | feature_ymm_state;
// What is lost together when the wide register state is unusable; SSE2 stays.
constexpr uint32_t wide_features = feature_avx2 | feature_avx512 | feature_ymm_state;

TEST(CpuDetectionTest, EachFeatureComesFromItsBit) {
  struct Case {
    const char* what;
    void (*change)(FakeCpuid&);
    uint32_t expected;
  };
  // The match is exact, so an extra feature fails as well as a missing one. Clearing the AVX2 bit
  // keeps feature_ymm_state, which follows the register state and not that bit.
  const Case cases[] = {
      {"everything", [](FakeCpuid&) {}, all_features},
      {"no CPUID", [](FakeCpuid& c) { c.cpuid_present = false; }, 0},
      {"no standard leaf above 0", [](FakeCpuid& c) { c.leaves[0].eax = 0; }, 0},
      {"no MMX", [](FakeCpuid& c) { c.leaves[1].edx &= ~(1u << 23); }, all_features},
      {"no SSE", [](FakeCpuid& c) { c.leaves[1].edx &= ~(1u << 25); }, all_features},
      {"no SSE2", [](FakeCpuid& c) { c.leaves[1].edx &= ~(1u << 26); }, all_features & ~feature_sse2},
      {"leaf 7 missing", [](FakeCpuid& c) { c.leaves[0].eax = 6; }, all_features & ~wide_features},
      {"no AVX2 bit", [](FakeCpuid& c) { c.leaves[7].ebx &= ~(1u << 5); }, all_features & ~feature_avx2},
      {"no OSXSAVE", [](FakeCpuid& c) { c.leaves[1].ecx &= ~(1u << 27); }, all_features & ~wide_features},
      {"no AVX", [](FakeCpuid& c) { c.leaves[1].ecx &= ~(1u << 28); }, all_features & ~wide_features},
      {"XCR0 without XMM/YMM state", [](FakeCpuid& c) { c.xcr0 = 0x1; }, all_features & ~wide_features},
      // AVX2 counts with either state; the upper halves of the YMM registers would not
      // survive a task switch, so the 256-bit routines wait for both.
      {"XCR0 with XMM state only", [](FakeCpuid& c) { c.xcr0 = 0x3; },
       (all_features & ~wide_features) | feature_avx2},
      {"XCR0 with YMM state only", [](FakeCpuid& c) { c.xcr0 = 0x5; },
       (all_features & ~wide_features) | feature_avx2},
      {"XCR0 without ZMM state", [](FakeCpuid& c) { c.xcr0 = 0x7; }, all_features & ~feature_avx512},
      {"XCR0 without opmask state", [](FakeCpuid& c) { c.xcr0 = 0xC7; }, all_features & ~feature_avx512},
      {"XCR0 without the upper 16 ZMM", [](FakeCpuid& c) { c.xcr0 = 0x67; }, all_features & ~feature_avx512},
      {"no AVX-512 F", [](FakeCpuid& c) { c.leaves[7].ebx &= ~(1u << 16); }, all_features & ~feature_avx512},
      {"no AVX-512 BW", [](FakeCpuid& c) { c.leaves[7].ebx &= ~(1u << 30); }, all_features & ~feature_avx512},
      {"no AVX-512 VBMI", [](FakeCpuid& c) { c.leaves[7].ecx = 0; }, all_features & ~feature_avx512},
      {"AVX-512 without AVX2", [](FakeCpuid& c) { c.leaves[7].ebx &= ~(1u << 5); },
       all_features & ~feature_avx2},
      {"no AVX2 bit, XMM state only",
       [](FakeCpuid& c) {
         // With XCR0 at 0x3 alone AVX2 would still be reported; without its bit as well, only SSE2
         // is left.
         c.leaves[7].ebx &= ~(1u << 5);
         c.xcr0 = 0x3;
       },
       all_features & ~wide_features},
      {"no 3DNow! bit", [](FakeCpuid& c) { c.leaves[0x80000001].edx = 0; }, all_features},
  };
  for (const Case& k : cases) {
    // A fresh processor for each case, so that changes do not add up.
    FakeCpuid cpu = full_processor();
    k.change(cpu);
    EXPECT_EQ(detect_processor_features(cpu), k.expected) << k.what;
  }
}

// Forcing only removes features: AVX2 forced on an SSE2 machine leaves 0. Several variables
// intersect: FORCEAVX512 keeps AVX-512 and SSE2, FORCEAVX2 then keeps only AVX2, and nothing
// remains. JSIMD_NOHUFFENC leaves the features alone and clears just the Huffman permission.
TEST(CpuDetectionTest, EnvironmentMasksApplyInOrder) {
  struct Case {
    std::map<std::string, std::string> environment;
    uint32_t detected;
    uint32_t features;
    bool huffman_allowed;
  };
  const uint32_t sse2_machine = feature_sse2;
  const Case cases[] = {
      {{}, all_features, all_features, true},
      // No routine uses the features these keep: the portable routines are left.
      {{{"JSIMD_FORCEMMX", "1"}}, all_features, 0, true},
      {{{"JSIMD_FORCE3DNOW", "1"}}, all_features, 0, true},
      {{{"JSIMD_FORCESSE", "1"}}, all_features, 0, true},
      {{{"JSIMD_FORCESSE2", "1"}}, all_features, feature_sse2, true},
      {{{"JSIMD_FORCEAVX2", "1"}}, all_features, feature_avx2, true},
      {{{"JSIMD_FORCEAVX2", "1"}}, sse2_machine, 0, true},
      {{{"JSIMD_FORCEAVX512", "1"}}, all_features, feature_avx512 | feature_sse2, true},
      {{{"JSIMD_FORCEAVX512", "1"}}, all_features & ~feature_avx512, feature_sse2, true},
      {{{"JSIMD_FORCEAVX512", "1"}, {"JSIMD_FORCEAVX2", "1"}}, all_features, 0, true},
      {{{"JSIMD_FORCEAVX512", "yes"}}, all_features, all_features, true},
      {{{"JSIMD_FORCENONE", "1"}}, all_features, 0, true},
      {{{"JSIMD_NOHUFFENC", "1"}}, all_features, all_features, false},
      {{{"JSIMD_FORCEMMX", "1"}, {"JSIMD_FORCESSE2", "1"}}, all_features, 0, true},
      {{{"JSIMD_FORCESSE2", "1"}, {"JSIMD_NOHUFFENC", "1"}}, sse2_machine, feature_sse2, false},
      // Only exactly "1" counts.
      {{{"JSIMD_FORCENONE", "01"}, {"JSIMD_FORCEMMX", "yes"}, {"JSIMD_NOHUFFENC", ""}},
       all_features,
       all_features,
       true},
      {{{"JSIMD_FORCESSE2", "1 "}, {"JSIMD_NOHUFFENC", "2"}}, all_features, all_features, true},
  };
  for (const Case& k : cases) {
    // Like getenv, gives null for an unset name but an empty string for a variable set to nothing.
    // The pointer refers to the case's own map, which outlives the call.
    const FeatureChoice choice = apply_feature_overrides(k.detected, [&k](const char* name) -> const char* {
      const auto found = k.environment.find(name);
      return found == k.environment.end() ? nullptr : found->second.c_str();
    });
    std::string label;
    for (const auto& [name, value] : k.environment) label += name + "=" + value + " ";
    EXPECT_EQ(choice.features, k.features) << label;
    EXPECT_EQ(choice.vector_huffman_allowed, k.huffman_allowed) << label;
  }
}

// The band preparation's vector routines need SSE2 (JSIMD_FORCEAVX2, which keeps only AVX2,
// leaves the portable ones); then the widest level left is taken, so forcing a lower level
// turns the wider ones off.
TEST(ProcessorFeaturesTest, WidestLevelOfTheFeatures) {
  struct Case {
    uint32_t features;
    VectorLevel level;
  };
  // AVX2 needs feature_ymm_state to count, so without it the level falls to sse2; AVX-512 with
  // SSE2 is enough by itself.
  const Case cases[] = {
      {all_features, VectorLevel::avx512},
      {all_features & ~feature_avx512, VectorLevel::avx2},
      {all_features & ~(feature_avx512 | feature_ymm_state), VectorLevel::sse2},
      {feature_avx512 | feature_sse2, VectorLevel::avx512},
      {feature_avx512, VectorLevel::none},
      {feature_avx2, VectorLevel::none},
      {feature_avx2 | feature_ymm_state, VectorLevel::none},
      {feature_sse2, VectorLevel::sse2},
      {0, VectorLevel::none},
  };
  for (const Case& k : cases) EXPECT_EQ(widest_vector_level(k.features), k.level) << k.features;
}

TEST(ProcessorFeaturesTest, QueriesFollowThisProcessorAndEnvironment) {
  // Reads the real environment, so the test also holds when it is run with JSIMD_ variables set.
  const FeatureChoice expected = apply_feature_overrides(detect_processor_features(host_cpuid()),
                                                         [](const char* n) { return std::getenv(n); });
  const bool sse2 = (expected.features & feature_sse2) != 0;
  EXPECT_EQ(vector_prepare_level(), widest_vector_level(expected.features));
  EXPECT_EQ(can_vector_prepare_coefficients(), sse2);
  // The Huffman switch affects block encoding only; coefficient preparation depends on SSE2 alone.
  EXPECT_EQ(can_vector_encode_block(), sse2 && expected.vector_huffman_allowed);
#if defined(__x86_64__)
  // Every x86-64 processor has SSE2.
  EXPECT_NE(detect_processor_features(host_cpuid()) & feature_sse2, 0u);
#endif
}

}  // namespace
}  // namespace plorvex
