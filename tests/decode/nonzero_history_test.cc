// The bit scans of the refinement fast path: the portable ones and the POPCNT/PDEP ones
// against a plain loop, over random masks and every run length, empty and full masks.

#include "codec/decode/nonzero_history.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace plorvex {
namespace {

int plain_count(uint64_t x) {
  int n = 0;
  for (int b = 0; b < 64; ++b) n += static_cast<int>((x >> b) & 1);
  return n;
}

uint64_t plain_set_bit(uint64_t x, int n) {
  for (int b = 0; b < 64; ++b) {
    if (((x >> b) & 1) != 0 && n-- == 0) return uint64_t{1} << b;
  }
  return 0;
}

std::vector<uint64_t> masks() {
  std::vector<uint64_t> out = {
      0, ~uint64_t{0}, 1, uint64_t{1} << 63, 0x8000000000000001u, 0x00FF00FF00FF00FFu};
  std::mt19937_64 rng(3);
  for (int i = 0; i < 300; ++i) {
    const uint64_t a = rng();
    out.push_back(a);
    out.push_back(a & rng() & rng());  // sparse, as the zero positions of a busy block
  }
  return out;
}

template <class BitScans>
void expect_plain_results() {
  for (const uint64_t x : masks()) {
    ASSERT_EQ(BitScans::count(x), plain_count(x)) << std::hex << x;
    for (int n = 0; n < 64; ++n) {
      ASSERT_EQ(BitScans::set_bit(x, n), plain_set_bit(x, n)) << std::hex << x << std::dec << " n " << n;
    }
  }
}

TEST(NonzeroHistory, PortableBitScansMatchAPlainLoop) { expect_plain_results<PortableBitScans>(); }

#ifdef PLORVEX_BIT_SCANS_BMI2
TEST(NonzeroHistory, Bmi2BitScansMatchAPlainLoop) {
  if (!__builtin_cpu_supports("popcnt") || !__builtin_cpu_supports("bmi2")) GTEST_SKIP() << "no BMI2";
  expect_plain_results<Bmi2BitScans>();
}
#endif

}  // namespace
}  // namespace plorvex
