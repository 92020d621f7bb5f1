// The heap-built code lengths against the encoder's own table generation: for the sizes to be
// exact, every symbol must get the length the written table gives it.

#include "codec/search/optimal_code_lengths.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "codec/encode/huffman_tables.h"
#include "encode/bare_compressor.h"

namespace plorvex {
namespace {

class OptimalCodeLengthsTest : public BareCompressorTest {
 protected:
  void expect_same_lengths(const std::vector<uint64_t>& counts) {
    SymbolCounts frequencies{};
    for (int i = 0; i < 256; ++i)
      frequencies.counts[i] = static_cast<int32_t>(counts[static_cast<size_t>(i)]);
    HuffTable table{};
    generate_optimal_table(c_, table, frequencies);
    uint8_t expected[256] = {};
    int next = 0;
    for (int length = 1; length <= 16; ++length) {
      for (int n = 0; n < table.counts[length]; ++n)
        expected[table.symbols[next++]] = static_cast<uint8_t>(length);
    }
    CodeLengths lengths;
    optimal_code_lengths(counts.data(), lengths);
    EXPECT_EQ(lengths.symbol_count, next);
    for (int s = 0; s < 256; ++s)
      ASSERT_EQ(lengths.length[s], expected[s]) << "symbol " << s << " count " << counts[size_t(s)];
  }
};

TEST_F(OptimalCodeLengthsTest, SameAsTheTableGeneration) {
  std::mt19937 random(11);
  std::vector<uint64_t> counts(256, 0);
  expect_same_lengths(counts);  // nothing counted
  counts[77] = 5;
  expect_same_lengths(counts);  // one symbol
  // Equal counts everywhere (ties decide), Fibonacci counts (lengths over 16 to limit),
  // random alphabets of every density, and totals above the generation's scaling bound.
  for (uint64_t& n : counts) n = 3;
  expect_same_lengths(counts);
  uint64_t a = 1, b = 1;
  for (int s = 0; s < 30; ++s) {
    counts[static_cast<size_t>(s)] = a;
    const uint64_t sum = a + b;
    a = b;
    b = sum;
  }
  expect_same_lengths(counts);
  for (int round = 0; round < 200; ++round) {
    const double density = (round % 10 + 1) / 10.0;
    const uint64_t scale = round < 190 ? 1000 : 4000000;
    for (uint64_t& n : counts) {
      n = std::uniform_real_distribution<double>(0, 1)(random) < density
              ? 1 + static_cast<uint64_t>(std::exponential_distribution<double>(0.5)(random) * scale)
              : 0;
    }
    expect_same_lengths(counts);
  }
}

}  // namespace
}  // namespace plorvex
