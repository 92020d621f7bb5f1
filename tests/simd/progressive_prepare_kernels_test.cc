// Every built vector kernel of the band preparation against the portable routine.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "codec/common/records.h"
#include "codec/encode/progressive_prepare.h"
#include "codec/simd/cpu_detection.h"
#include "codec/simd/processor_features.h"
#include "codec/simd/progressive_prepare_avx2.h"
#include "codec/simd/progressive_prepare_avx512.h"
#include "codec/simd/progressive_prepare_sse2.h"
#include "codec/simd/progressive_prepare_wasm.h"

namespace plorvex {
namespace {

struct PrepareKernel {
  const char* name;
  PrepareFirstFn first;
  PrepareRefineFn refine;
  VectorLevel level;
  uint32_t needs;  // ProcessorFeature bits the kernel's instructions need (0: none to detect)
};

void PrintTo(const PrepareKernel& kernel, std::ostream* os) { *os << kernel.name; }

std::vector<PrepareKernel> built_kernels() {
  std::vector<PrepareKernel> kernels;
#ifdef PLORVEX_HAVE_WASM_PREPARE
  kernels.push_back({"wasm", prepare_first_wasm, prepare_refine_wasm, VectorLevel::none, 0});
#endif
#ifdef PLORVEX_HAVE_SSE2_PREPARE
  kernels.push_back({"sse2", prepare_first_sse2, prepare_refine_sse2, VectorLevel::sse2, feature_sse2});
#endif
#ifdef PLORVEX_HAVE_AVX2_PREPARE
  kernels.push_back({"avx2", prepare_first_avx2, prepare_refine_avx2, VectorLevel::avx2, feature_avx2});
#endif
#ifdef PLORVEX_HAVE_AVX512_PREPARE
  kernels.push_back(
      {"avx512", prepare_first_avx512, prepare_refine_avx512, VectorLevel::avx512, feature_avx512});
#endif
  return kernels;
}

// Runs each test once per built kernel, skipping those this processor cannot run.
class PrepareKernelTest : public testing::TestWithParam<PrepareKernel> {
 protected:
  void SetUp() override {
    const uint32_t needs = GetParam().needs;
    if (needs != 0 && (detect_processor_features(host_cpuid()) & needs) == 0) {
      GTEST_SKIP() << "the processor lacks the " << GetParam().name << " instructions";
    }
  }
};

// Blocks that reach every branch of the preparation: the extremes of the 16-bit range, the
// values around the point-transform thresholds, and sparse, dense and empty blocks.
std::vector<CoefBlock> test_blocks() {
  std::vector<CoefBlock> blocks;
  std::mt19937 rng(20261222);
  auto add = [&blocks](auto value_at) {
    CoefBlock b{};
    for (int i = 0; i < 64; ++i) b.coef[i] = static_cast<int16_t>(value_at(i));
    blocks.push_back(b);
  };
  add([](int) { return 0; });
  add([](int) { return -32768; });
  add([](int) { return 32767; });
  add([](int i) { return i % 2 ? -32768 : 32767; });
  add([](int i) { return i % 3 == 0 ? 1 : (i % 3 == 1 ? -1 : 0); });
  add([](int i) { return i == 63 ? 1 : 0; });  // only the last position
  add([](int i) { return i == 1 ? -1 : 0; });  // only the first AC position
  const int16_t extremes[] = {-32768, -32767, 32767, 32766, -1, 1, 0, 2, -2, 3, -3, 8191, -8192, 16384};
  for (int n = 0; n < 24; ++n) {
    std::uniform_int_distribution<int> pick(0, std::size(extremes) - 1);
    add([&](int) { return extremes[pick(rng)]; });
  }
  for (int n = 0; n < 24; ++n) {  // dense: the whole 16-bit range
    std::uniform_int_distribution<int> value(-32768, 32767);
    add([&](int) { return value(rng); });
  }
  for (int n = 0; n < 24; ++n) {  // sparse, small values as in real photos
    std::uniform_int_distribution<int> value(-4, 4);
    std::bernoulli_distribution present(0.1);
    add([&](int) { return present(rng) ? value(rng) : 0; });
  }
  for (int n = 0; n < 20; ++n) {  // small values around the refinement thresholds 2^Al
    std::uniform_int_distribution<int> al(0, 13);
    std::uniform_int_distribution<int> offset(-1, 1);
    std::bernoulli_distribution negative(0.5);
    add([&](int) {
      const int v = (1 << al(rng)) + offset(rng);
      return negative(rng) ? -v : v;
    });
  }
  return blocks;
}

// Runs a comparison on every band Ss..Se and every Al 0..13, with the band order as the
// encoder passes it (natural_order + Ss, whose table goes on past the band) and as a copy
// elsewhere in memory, of exactly Sl entries so that the address sanitizer catches a read
// past the band. compare returns an empty text when both routines agree, else what differs.
template <typename Compare>
void for_every_band(Compare compare) {
  const std::vector<CoefBlock> blocks = test_blocks();
  for (int Ss = 0; Ss < 64; ++Ss) {
    for (int Se = Ss; Se < 64; ++Se) {
      const int Sl = Se - Ss + 1;
      const std::vector<int32_t> copy(natural_order + Ss, natural_order + Ss + Sl);
      for (const int32_t* order : {natural_order + Ss, static_cast<const int32_t*>(copy.data())}) {
        for (int Al = 0; Al <= 13; ++Al) {
          for (size_t b = 0; b < blocks.size(); ++b) {
            const std::string difference = compare(blocks[b], order, Sl, Al);
            if (!difference.empty()) {
              ADD_FAILURE() << difference << " (block " << b << ", Ss " << Ss << ", Se " << Se << ", Al "
                            << Al << (order == copy.data() ? ", copied band order)" : ")");
              return;
            }
          }
        }
      }
    }
  }
}

std::string differs(const char* what, int at, unsigned vector, unsigned portable) {
  return std::string(what) + "[" + std::to_string(at) + "] is " + std::to_string(vector) + ", not " +
         std::to_string(portable);
}

TEST_P(PrepareKernelTest, FirstScanMatchesPortable) {
  const PrepareFirstFn kernel = GetParam().first;
  for_every_band([kernel](const CoefBlock& block, const int32_t* order, int Sl, int Al) -> std::string {
    // Different filler in the two results: entries the routines need not write differ.
    FirstScanPrep portable;
    FirstScanPrep vector;
    std::memset(&portable, 0x55, sizeof portable);
    std::memset(&vector, 0xAA, sizeof vector);
    prepare_first_portable(block, order, Sl, Al, portable);
    kernel(block, order, Sl, Al, vector);
    for (int w = 0; w < 2; ++w) {
      if (vector.nonzero_mask[w] != portable.nonzero_mask[w]) {
        return differs("nonzero_mask", w, vector.nonzero_mask[w], portable.nonzero_mask[w]);
      }
    }
    for (int k = 0; k < Sl; ++k) {
      if (((portable.nonzero_mask[k / 32] >> (k % 32)) & 1) == 0) continue;  // entries undefined
      if (vector.magnitudes[k] != portable.magnitudes[k]) {
        return differs("magnitudes", k, vector.magnitudes[k], portable.magnitudes[k]);
      }
      if (vector.extra_bits[k] != portable.extra_bits[k]) {
        return differs("extra_bits", k, vector.extra_bits[k], portable.extra_bits[k]);
      }
    }
    return {};
  });
}

TEST_P(PrepareKernelTest, RefineScanMatchesPortable) {
  const PrepareRefineFn kernel = GetParam().refine;
  for_every_band([kernel](const CoefBlock& block, const int32_t* order, int Sl, int Al) -> std::string {
    RefineScanPrep portable;
    RefineScanPrep vector;
    std::memset(&portable, 0x55, sizeof portable);
    std::memset(&vector, 0xAA, sizeof vector);
    const int portable_last_new = prepare_refine_portable(block, order, Sl, Al, portable);
    const int vector_last_new = kernel(block, order, Sl, Al, vector);
    if (vector_last_new != portable_last_new)
      return differs("last_new", 0, vector_last_new, portable_last_new);
    for (int w = 0; w < 2; ++w) {
      if (vector.nonzero_mask[w] != portable.nonzero_mask[w]) {
        return differs("nonzero_mask", w, vector.nonzero_mask[w], portable.nonzero_mask[w]);
      }
      if (vector.sign_mask[w] != portable.sign_mask[w]) {
        return differs("sign_mask", w, vector.sign_mask[w], portable.sign_mask[w]);
      }
    }
    for (int k = 0; k < Sl; ++k) {
      if (vector.magnitudes[k] != portable.magnitudes[k]) {
        return differs("magnitudes", k, vector.magnitudes[k], portable.magnitudes[k]);
      }
    }
    return {};
  });
}

// The extremes of the first scan, checked against their values rather than the portable
// routine: -32768 keeps its magnitude 32768 and ones' complement 0x7FFF; the mask ends at Sl.
TEST_P(PrepareKernelTest, FirstScanExtremes) {
  const PrepareFirstFn prepare_first = GetParam().first;
  CoefBlock block{};
  for (int i = 0; i < 64; ++i) block.coef[i] = -32768;
  FirstScanPrep out;
  prepare_first(block, natural_order + 1, 63, 0, out);
  EXPECT_EQ(out.nonzero_mask[0], 0xFFFFFFFFu);
  EXPECT_EQ(out.nonzero_mask[1], 0x7FFFFFFFu);
  EXPECT_EQ(out.magnitudes[62], 32768);
  EXPECT_EQ(out.extra_bits[62], 0x7FFF);
  prepare_first(block, natural_order + 1, 63, 13, out);
  EXPECT_EQ(out.magnitudes[0], 4);
  EXPECT_EQ(out.extra_bits[0], 0xFFFB);
}

// last_new is the last position whose magnitude is exactly 1 after the point transform, not
// the last non-zero one; 0 both for "none" and for position 0.
TEST_P(PrepareKernelTest, RefineLastNew) {
  const PrepareRefineFn prepare_refine = GetParam().refine;
  CoefBlock block{};
  RefineScanPrep out;
  EXPECT_EQ(prepare_refine(block, natural_order + 1, 63, 0, out), 0);
  EXPECT_EQ(out.nonzero_mask[0] | out.nonzero_mask[1], 0u);
  block.coef[natural_order[1 + 40]] = -3;  // a = 1 at Al 1: newly non-zero
  block.coef[natural_order[1 + 50]] = 5;   // a = 2 at Al 1: already non-zero
  EXPECT_EQ(prepare_refine(block, natural_order + 1, 63, 1, out), 40);
  EXPECT_EQ(out.nonzero_mask[1], (1u << 8) | (1u << 18));
  EXPECT_EQ(out.sign_mask[1], 1u << 18);
  EXPECT_EQ(prepare_refine(block, natural_order + 1, 63, 2, out), 50);  // a = 0 and 1
}

INSTANTIATE_TEST_SUITE_P(Built, PrepareKernelTest, testing::ValuesIn(built_kernels()),
                         [](const testing::TestParamInfo<PrepareKernel>& info) { return info.param.name; });
// Off x86 no vector kernel is built, and the suite has no instance.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(PrepareKernelTest);

// The encoders take the widest built kernel at or below the level the processor and the
// JSIMD_ variables allow, and the portable routines when no level is allowed.
TEST(PrepareKernelChoice, WidestAllowedKernel) {
  const VectorLevel level = vector_prepare_level();
  PrepareFirstFn first = prepare_first_portable;
  PrepareRefineFn refine = prepare_refine_portable;
  for (const PrepareKernel& k : built_kernels()) {
    if (k.level <= level) {
      first = k.first;
      refine = k.refine;
    }
  }
  EXPECT_EQ(select_prepare_first(), first);
  EXPECT_EQ(select_prepare_refine(), refine);
}

}  // namespace
}  // namespace plorvex
