#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <queue>
#include <random>
#include <vector>

#include "codec/encode/huffman_tables.h"
#include "encode/bare_compressor.h"

namespace plorvex {
namespace {

class OptimalHuffmanTableTest : public BareCompressorTest {
 protected:
  HuffTable generate(const std::vector<int32_t>& freq) {
    SymbolCounts counts{};
    std::copy(freq.begin(), freq.end(), counts.counts);
    HuffTable table{};
    table.sent = true;
    generate_optimal_table(c_, table, counts);
    EXPECT_FALSE(table.sent);
    return table;
  }
};

int symbol_total(const HuffTable& t) {
  int n = 0;
  for (int l = 1; l <= 16; ++l) n += t.counts[l];
  return n;
}

int longest_length(const HuffTable& t) {
  int longest = 0;
  for (int l = 1; l <= 16; ++l) {
    if (t.counts[l] != 0) longest = l;
  }
  return longest;
}

// The code length of each listed symbol, from counts and symbols.
std::vector<int> lengths_by_symbol(const HuffTable& t) {
  std::vector<int> lengths(256, 0);
  int k = 0;
  for (int l = 1; l <= 16; ++l) {
    for (int i = 0; i < t.counts[l]; ++i) lengths[t.symbols[k++]] = l;
  }
  return lengths;
}

// Cost of an unrestricted Huffman code over the used symbols and the pseudo-symbol.
int64_t huffman_cost(const std::vector<int64_t>& weights) {
  std::priority_queue<int64_t, std::vector<int64_t>, std::greater<>> queue(weights.begin(), weights.end());
  int64_t cost = 0;
  while (queue.size() > 1) {
    const int64_t a = queue.top();
    queue.pop();
    const int64_t b = queue.top();
    queue.pop();
    cost += a + b;
    queue.push(a + b);
  }
  return cost;
}

// The table is a valid JPEG table: every used symbol (or symbol 0 when none is) listed once,
// lengths of 16 bits at most, and a canonical code (T.81 C.2) that fills the code space except
// for the all-ones word of the longest length.
void expect_valid_table(const HuffTable& t, const std::vector<int32_t>& freq) {
  ASSERT_EQ(t.counts[0], 0);
  std::vector<int> expected_symbols;
  for (int s = 0; s < 256; ++s) {
    if (freq[s] != 0) expected_symbols.push_back(s);
  }
  if (expected_symbols.empty()) expected_symbols.push_back(0);
  std::vector<int> listed(t.symbols, t.symbols + symbol_total(t));
  std::sort(listed.begin(), listed.end());
  ASSERT_EQ(listed, expected_symbols);

  const int longest = longest_length(t);
  ASSERT_GE(longest, 1);
  uint64_t space = 0;
  for (int l = 1; l <= 16; ++l) space += static_cast<uint64_t>(t.counts[l]) << (16 - l);
  EXPECT_EQ(space + (1u << (16 - longest)), 65536u);

  // Canonical codes: the last code of the longest length is one below all ones.
  uint32_t code = 0;
  uint32_t last = 0;
  for (int l = 1; l <= 16; ++l) {
    for (int i = 0; i < t.counts[l]; ++i) last = code++;
    code <<= 1;
  }
  EXPECT_LT(last, (1u << longest) - 1);
}

struct Example {
  std::vector<std::pair<int, int32_t>> counted;  // symbol, frequency
  std::vector<int> counts;                       // counts[1..]
  std::vector<uint8_t> symbols;
};

TEST_F(OptimalHuffmanTableTest, SmallExamples) {
  const Example examples[] = {
      {{{7, 3}}, {1}, {7}},
      {{{0, 1}, {1, 1}}, {1, 1}, {0, 1}},
      {{{0, 5}, {1, 5}, {2, 5}}, {0, 3}, {0, 1, 2}},
      {{{0, 1}, {1, 2}, {2, 4}, {3, 8}}, {1, 1, 1, 1}, {3, 2, 1, 0}},
  };
  for (const Example& e : examples) {
    std::vector<int32_t> freq(257, 0);
    for (auto [s, f] : e.counted) freq[s] = f;
    const HuffTable t = generate(freq);
    for (int l = 1; l <= 16; ++l) {
      const int expected = l <= static_cast<int>(e.counts.size()) ? e.counts[l - 1] : 0;
      EXPECT_EQ(t.counts[l], expected) << "length " << l;
    }
    EXPECT_EQ(std::vector<uint8_t>(t.symbols, t.symbols + e.symbols.size()), e.symbols);
  }
}

TEST_F(OptimalHuffmanTableTest, LongCodesAreLimitedAndKeepTheirUnlimitedOrder) {
  // Frequencies 2^s give Huffman lengths 1 (symbol 19) to 20 (symbol 0).
  std::vector<int32_t> freq(257, 0);
  for (int s = 0; s < 20; ++s) freq[s] = 1 << s;
  const std::vector<int32_t> original = freq;
  const HuffTable t = generate(freq);
  expect_valid_table(t, original);
  EXPECT_EQ(longest_length(t), 16);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(t.symbols[i], 19 - i) << i;
}

TEST_F(OptimalHuffmanTableTest, CodeLengthsBeyond32AreMessage39) {
  // Each merged tree is merged next with the next symbol, so 36 symbols form one chain 36 deep
  // while the total stays far below the selection bound.
  std::vector<int32_t> freq(257, 0);
  freq[0] = 1;
  freq[1] = 2;
  int64_t tree = 2;  // the pseudo-symbol merged with symbol 0
  for (int s = 1; s < 35; ++s) {
    freq[s + 1] = static_cast<int32_t>(std::max<int64_t>(freq[s], tree) + 1);
    tree += freq[s];
  }
  try {
    generate(freq);
    FAIL() << "no error";
  } catch (const CodecError& e) {
    EXPECT_EQ(e.code(), msg_huff_clen_overflow);
  }
}

TEST_F(OptimalHuffmanTableTest, RandomFrequenciesGiveValidTables) {
  std::mt19937 random(12345);
  for (int round = 0; round < 400; ++round) {
    std::vector<int32_t> freq(257, 0);
    const int kind = round % 5;
    const int used = 1 + static_cast<int>(random() % 256);
    for (int i = 0; i < used; ++i) {
      const int s = static_cast<int>(random() % 256);
      switch (kind) {
        case 0:  // small counts
          freq[s] = 1 + static_cast<int32_t>(random() % 10);
          break;
        case 1:  // widely spread counts
          freq[s] = static_cast<int32_t>(1u << (random() % 24)) + static_cast<int32_t>(random() % 7);
          break;
        case 2:  // huge counts whose total passes the selection bound
          freq[s] = static_cast<int32_t>(random() % 0x7FFFFFFF) + 1;
          break;
        case 3:  // one dominant symbol above the bound among small ones
          freq[s] = i == 0 ? 2000000000 : 1 + static_cast<int32_t>(random() % 3);
          break;
        default:  // all zero now and then
          if (round % 10 != 4) freq[s] = 1 + static_cast<int32_t>(random() % 1000);
          break;
      }
    }
    const std::vector<int32_t> original = freq;
    const HuffTable t = generate(freq);
    SCOPED_TRACE(round);
    expect_valid_table(t, original);
    if (HasFatalFailure()) return;

    int64_t total = 0;
    for (int s = 0; s < 256; ++s) total += original[s];
    if (total > 0 && total < 1000000000 && kind < 2) {
      // Unless lengths were limited, the code is optimal: its cost, with the pseudo-symbol at
      // the removed longest code, equals that of an unrestricted Huffman code.
      std::vector<int64_t> weights{1};
      for (int s = 0; s < 256; ++s) {
        if (original[s] > 0) weights.push_back(original[s]);
      }
      const std::vector<int> lengths = lengths_by_symbol(t);
      int64_t cost = longest_length(t);
      for (int s = 0; s < 256; ++s) cost += static_cast<int64_t>(original[s]) * lengths[s];
      const int64_t optimal = huffman_cost(weights);
      if (longest_length(t) < 16) {
        EXPECT_EQ(cost, optimal);
      }
      EXPECT_GE(cost, optimal);
    }
  }
}

// Listed by count, a table gives every symbol the length it has listed by value, and within
// each length the symbols go from the most frequent to the least.
TEST_F(OptimalHuffmanTableTest, SymbolsByCountKeepEveryLengthAndSortEachLengthByCount) {
  std::mt19937 random(777);
  for (int round = 0; round < 100; ++round) {
    std::vector<int32_t> freq(257, 0);
    for (int i = 0; i < 1 + static_cast<int>(random() % 256); ++i) {
      freq[random() % 256] = 1 + static_cast<int32_t>(random() % (round % 2 == 0 ? 8 : 100000));
    }
    c_.params.symbols_by_count = false;
    const HuffTable by_value = generate(freq);
    c_.params.symbols_by_count = true;
    const HuffTable by_count = generate(freq);
    SCOPED_TRACE(round);
    expect_valid_table(by_count, freq);
    EXPECT_EQ(lengths_by_symbol(by_count), lengths_by_symbol(by_value));
    int k = 0;
    for (int l = 1; l <= 16; ++l) {
      for (int i = 1; i < by_count.counts[l]; ++i) {
        const int a = by_count.symbols[k + i - 1];
        const int b = by_count.symbols[k + i];
        EXPECT_GE(freq[a], freq[b]) << "length " << l;
      }
      k += by_count.counts[l];
    }
  }
}

TEST_F(OptimalHuffmanTableTest, AllZeroFrequenciesGiveOneCodeForSymbolZero) {
  const HuffTable t = generate(std::vector<int32_t>(257, 0));
  EXPECT_EQ(t.counts[1], 1);
  EXPECT_EQ(symbol_total(t), 1);
  EXPECT_EQ(t.symbols[0], 0);
}

}  // namespace
}  // namespace plorvex
