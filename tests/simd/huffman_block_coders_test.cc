#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "codec/encode/huffman_block_coder.h"
#include "codec/simd/cpu_detection.h"
#include "codec/simd/huffman_block_coder_avx512.h"
#include "codec/simd/huffman_block_coder_sse2.h"
#include "codec/simd/processor_features.h"
#include "support/test_files.h"
#include "support/tool_runner.h"

#ifdef PLORVEX_HAVE_SSE2_BLOCK_CODER

namespace plorvex {
namespace {

// Code tables with every symbol defined: random lengths 1 to 16 and random code words, or
// (all_ones) code words made only of 1-bits, which fill the output with 0xFF bytes to stuff.
HuffCodeTable make_table(std::mt19937& rng, bool all_ones) {
  HuffCodeTable t;
  std::uniform_int_distribution<int> length(1, 16);
  for (int s = 0; s < 256; ++s) {
    t.lengths[s] = static_cast<int8_t>(length(rng));
    const uint32_t all = (1u << t.lengths[s]) - 1;
    t.codes[s] = all_ones ? all : static_cast<uint32_t>(rng()) & all;
  }
  return t;
}

// The bits the block coder must write (T.81 F.1.2.1, F.1.2.2), one entry per bit.
class ReferenceBits {
 public:
  void put(uint32_t value, int n) {
    for (int i = n - 1; i >= 0; --i) bits.push_back((value >> i) & 1);
  }
  void symbol(const HuffCodeTable& t, int s) { put(t.codes[s], t.lengths[s]); }

  void block(const CoefBlock& b, int32_t last_dc, const HuffCodeTable& dc, const HuffCodeTable& ac) {
    const int32_t diff = b.coef[0] - last_dc;
    const int s = std::bit_width(static_cast<uint32_t>(std::abs(diff)));
    symbol(dc, s);
    put(static_cast<uint32_t>(diff < 0 ? diff - 1 : diff) & ((1u << s) - 1), s);
    int run = 0;
    for (int k = 1; k < 64; ++k) {
      const int v = b.coef[natural_order[k]];
      if (v == 0) {
        ++run;
        continue;
      }
      for (; run > 15; run -= 16) symbol(ac, 0xF0);
      const int size = std::bit_width(static_cast<uint32_t>(std::abs(v)));
      symbol(ac, 16 * run + size);
      put(static_cast<uint32_t>(v < 0 ? v - 1 : v) & ((1u << size) - 1), size);
      run = 0;
    }
    if (run > 0) symbol(ac, 0x00);
  }

  std::vector<int> bits;
};

struct Expected {
  std::vector<uint8_t> bytes;
  uint64_t pending_bits;  // right-aligned
  int pending_count;
};

// What the bit cursor holds after a stream: whole 64-bit words written with 0xFF stuffing,
// the rest (0 to 63 bits) pending.
Expected expected_output(const BitCursor& start, const std::vector<int>& added) {
  std::vector<int> stream;
  for (int i = start.count - 1; i >= 0; --i) stream.push_back((start.acc >> i) & 1);
  stream.insert(stream.end(), added.begin(), added.end());
  Expected e;
  const size_t pending = stream.size() % 64;
  for (size_t i = 0; i + pending < stream.size(); i += 8) {
    int byte = 0;
    for (size_t j = 0; j < 8; ++j) byte = (byte << 1) | stream[i + j];
    e.bytes.push_back(static_cast<uint8_t>(byte));
    if (byte == 0xFF) e.bytes.push_back(0);
  }
  e.pending_count = static_cast<int>(pending);
  e.pending_bits = 0;
  for (size_t i = stream.size() - pending; i < stream.size(); ++i)
    e.pending_bits = (e.pending_bits << 1) | stream[i];
  return e;
}

uint64_t pending_bits(const BitCursor& bits) {
  return bits.count == 0 ? 0 : bits.acc & ((uint64_t{1} << bits.count) - 1);
}

std::vector<CoefBlock> test_blocks(std::mt19937& rng) {
  std::vector<CoefBlock> blocks;
  auto add = [&blocks](auto value_at) {  // value_at(zigzag position)
    CoefBlock b{};
    for (int k = 0; k < 64; ++k) b.coef[natural_order[k]] = static_cast<int16_t>(value_at(k));
    blocks.push_back(b);
  };
  add([](int) { return 0; });
  add([](int k) { return k == 0 ? -32768 : 0; });                     // DC category 16
  add([](int k) { return k == 63 ? -1 : 0; });                        // no end of block
  add([](int k) { return k == 17 || k == 53 ? 5 : 0; });              // runs of 16 and 35
  add([](int k) { return k % 2 ? 32767 : -32767; });                  // category 15 everywhere
  add([](int k) { return k == 0 ? 32767 : (k == 63 ? 16384 : 0); });  // one long zero run
  const int16_t values[] = {-32767, 32767, 1, -1, 0, 0, 0, 2, -2, 255, -256, 1023, -1024};
  std::uniform_int_distribution<int> pick(0, std::size(values) - 1);
  for (int n = 0; n < 60; ++n) add([&](int) { return values[pick(rng)]; });
  std::uniform_int_distribution<int> any(-32767, 32767);
  for (int n = 0; n < 30; ++n) add([&](int) { return any(rng); });
  std::uniform_int_distribution<int> small(-3, 3);
  std::bernoulli_distribution present(0.15);
  for (int n = 0; n < 60; ++n) add([&](int k) { return k == 0 || present(rng) ? small(rng) : 0; });
  return blocks;
}

// The portable coder and the vector coders are checked against the same reference bits.
struct NamedCoder {
  const char* name;
  HuffmanBlockCoder code;
};

// The built coders this processor can run.
std::vector<NamedCoder> runnable_coders() {
  std::vector<NamedCoder> coders = {{"portable", code_block_portable}, {"sse2", encode_block_sse2}};
#ifdef PLORVEX_HAVE_AVX512_BLOCK_CODER
  if ((detect_processor_features(host_cpuid()) & feature_avx512) != 0) {
    coders.push_back({"avx512", encode_block_avx512});
  }
#endif
  return coders;
}

TEST(BlockCoders, WriteTheReferenceBytesAndBitState) {
  std::vector<uint8_t> out(4096);
  for (const NamedCoder& coder : runnable_coders()) {
    std::mt19937 rng(20261222);
    const std::vector<CoefBlock> blocks = test_blocks(rng);
    for (bool all_ones : {false, true}) {
      const HuffCodeTable dc = make_table(rng, all_ones);
      const HuffCodeTable ac = make_table(rng, all_ones);
      std::uniform_int_distribution<int> pending(0, 63);
      std::uniform_int_distribution<int32_t> dc_prediction(-32768, 32767);
      for (size_t b = 0; b < blocks.size(); ++b) {
        const BitCursor start{out.data(), (uint64_t{rng()} << 32) | rng(), pending(rng)};
        const int32_t last_dc = dc_prediction(rng);
        ReferenceBits reference;
        reference.block(blocks[b], last_dc, dc, ac);
        const Expected want = expected_output(start, reference.bits);

        BitCursor bits = start;
        ASSERT_TRUE(coder.code(bits, blocks[b], last_dc, dc, ac)) << coder.name << " block " << b;
        const std::vector<uint8_t> got(out.data(), bits.out);
        const std::string where =
            std::string(coder.name) + " block " + std::to_string(b) + (all_ones ? ", all-ones codes" : "");
        ASSERT_EQ(got, want.bytes) << where;
        ASSERT_EQ(bits.count, want.pending_count) << where;
        ASSERT_EQ(pending_bits(bits), want.pending_bits) << where;
      }
    }
  }
}

// What both coders refuse: a symbol without a code (the job's tables did not come from these
// coefficients) and an AC magnitude of 32768, whose category 16 has no symbol.
TEST(BlockCoders, RefuseWhatTheTablesCannotCode) {
  std::mt19937 rng(7);
  const HuffCodeTable full = make_table(rng, false);
  struct Case {
    const char* what;
    int zigzag_position;  // of the one non-zero AC coefficient, or 0 for none
    int value;
    bool dc_table;       // the symbol removed belongs to the DC table
    int removed_symbol;  // -1: none
  };
  const Case cases[] = {
      {"AC -32768", 5, -32768, false, -1}, {"no end-of-block code", 5, 1, false, 0x00},
      {"no ZRL code", 20, 1, false, 0xF0}, {"no code for run 4, size 1", 5, 1, false, 0x41},
      {"no DC code", 0, 0, true, 0},
  };
  std::vector<uint8_t> out(4096);
  for (const NamedCoder& coder : runnable_coders()) {
    for (const Case& t : cases) {
      CoefBlock block{};
      if (t.zigzag_position != 0)
        block.coef[natural_order[t.zigzag_position]] = static_cast<int16_t>(t.value);
      HuffCodeTable dc = full;
      HuffCodeTable ac = full;
      if (t.removed_symbol >= 0) (t.dc_table ? dc : ac).lengths[t.removed_symbol] = 0;
      BitCursor bits{out.data(), 0, 0};
      EXPECT_FALSE(coder.code(bits, block, 0, dc, ac)) << coder.name << ": " << t.what;
    }
  }
}

// The coders in the whole encoder: sequential rewrites with the widest vector coder the
// processor allows, with the SSE2 coder (JSIMD_FORCESSE2=1) and with the portable one
// (JSIMD_NOHUFFENC=1) must be byte-identical.
TEST(VectorBlockCoders, SequentialRewritesMatchThePortableCoder) {
  const std::string program = PLORVEX_QUELVIX;
  if (!std::filesystem::exists(program)) GTEST_SKIP() << "quelvix is not built";
  // A folder of its own: the system's temporary folder is shared with concurrent test runs.
  const test::TempDir scratch;
  const std::string out = scratch.file("block_coder_");
  std::vector<std::string> inputs = {"samples/rocket-640x427-baseline-444-icc.jpg"};
  for (const char* folder :
       {"conformance/baseline", "conformance/extended_huffman", "conformance/progressive_huffman"}) {
    for (const std::string& name : test::list_jpeg_files(folder)) inputs.push_back(name);
  }
  for (const std::string& name : inputs) {
    for (const char* switches : {"-revert", "-revert -optimize", "-revert -restart 1"}) {
      const std::string input = test::data_path(name);
      const std::string common = program + " " + switches + " -outfile ";
      const std::string quiet = " 2>/dev/null";
      const int portable =
          std::system(("JSIMD_NOHUFFENC=1 " + common + out + "portable.jpg " + input + quiet).c_str());
      for (const char* vector : {"", "JSIMD_FORCESSE2=1 "}) {
        const int status = std::system((vector + common + out + "vector.jpg " + input + quiet).c_str());
        ASSERT_EQ(status, portable) << vector << name << " " << switches;
        if (status != 0) continue;  // an input the tool does not take, in both runs
        EXPECT_EQ(test::read_file(out + "vector.jpg"), test::read_file(out + "portable.jpg"))
            << vector << name << " " << switches;
      }
    }
  }
}

}  // namespace
}  // namespace plorvex

#endif  // PLORVEX_HAVE_SSE2_BLOCK_CODER
