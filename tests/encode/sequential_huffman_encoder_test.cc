#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "codec/encode/destination.h"
#include "codec/encode/entropy_encoder.h"
#include "codec/encode/huffman_tables.h"

namespace plorvex {
namespace {

// Small tables whose code words are easy to write by hand (T.81 Annex C canonical order).
// DC: 0 -> 00, 1 -> 01, 2 -> 10, 3 -> 1100, 11 -> 1101.
// AC: all length 3: 0x01 -> 000, ZRL 0xF0 -> 001, 0x31 -> 010, EOB 0x00 -> 011,
//     0x02 -> 100, 0xE1 -> 101, 0xE2 -> 110 (111 stays free).
HuffTable make_table(std::vector<std::pair<int, std::vector<int>>> by_length) {
  HuffTable t{};
  int p = 0;
  for (auto& [length, symbols] : by_length) {
    t.counts[length] = static_cast<uint8_t>(symbols.size());
    for (int s : symbols) t.symbols[p++] = static_cast<uint8_t>(s);
  }
  return t;
}

const HuffTable test_dc_table = make_table({{2, {0, 1, 2}}, {4, {3, 11}}});
const HuffTable test_ac_table = make_table({{3, {0x01, 0xF0, 0x31, 0x00, 0x02, 0xE1, 0xE2}}});

// A bit string ("0101...") as the encoder must write it: the last byte completed with
// 1-bits and every 0xFF followed by 0x00.
std::string repeated(const std::string& bits, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += bits;
  return out;
}

std::vector<uint8_t> coded(const std::string& bits) {
  std::string padded = bits;
  while (padded.size() % 8 != 0) padded += '1';
  std::vector<uint8_t> out;
  for (size_t i = 0; i < padded.size(); i += 8) {
    const auto byte = static_cast<uint8_t>(std::stoi(padded.substr(i, 8), nullptr, 2));
    out.push_back(byte);
    if (byte == 0xFF) out.push_back(0x00);
  }
  return out;
}

// One block: its DC value and non-zero AC coefficients by zigzag position.
struct BlockSpec {
  int dc;
  std::vector<std::pair<int, int>> ac;
};

CoefBlock make_block(const BlockSpec& spec) {
  CoefBlock b{};
  b[0] = static_cast<int16_t>(spec.dc);
  for (auto [k, v] : spec.ac) b[natural_order[k]] = static_cast<int16_t>(v);
  return b;
}

// A compressor holding just what the encoder reads: components, tables, the scan layout
// and a memory destination.
class SequentialEncoderTest : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { release(); }

  // The buffer belongs to the destination until its finish, to us afterwards.
  void release() {
    destroy_codec(c_);
    if (finished_) std::free(buffer_);
    finished_ = false;
  }

  // Also starts afresh after a fatal error has released the object.
  void reset() {
    release();
    buffer_ = nullptr;
    size_ = 0;
    c_ = Compressor{};
    init_error_manager(&err_);
    c_.error_manager = &err_;
    create_compressor(c_);
    c_.components = pool_array<ComponentInfo>(c_, pool_permanent, max_components);
    for (int n = 0; n < 2; ++n) {
      c_.dc_huff_tables[n] = pool_new<HuffTable>(c_, pool_permanent, test_dc_table);
      c_.ac_huff_tables[n] = pool_new<HuffTable>(c_, pool_permanent, test_ac_table);
    }
    set_scan(1);
    use_memory_destination(c_, &buffer_, &size_);
    c_.destination->start(c_);
    encoder_ = create_huffman_encoder(c_);
  }

  // Interleaved scan of `count` components with one block each per MCU.
  void set_scan(int count) {
    c_.layout.scan_component_count = count;
    c_.layout.mcu_total_blocks = count;
    for (int i = 0; i < count; ++i) {
      c_.layout.scan_components[i] = &c_.components[i];
      c_.layout.mcu_block_owner[i] = i;
    }
  }

  // Codes one MCU per block (single-component scan) and returns the bytes written.
  std::vector<uint8_t> encode(const std::vector<BlockSpec>& specs) {
    encoder_->start_pass(c_, false);
    for (const BlockSpec& spec : specs) {
      const CoefBlock block = make_block(spec);
      const CoefBlock* list[1] = {&block};
      encoder_->encode_mcu(c_, list);
    }
    encoder_->finish_pass(c_);
    finish();
    return std::vector<uint8_t>(buffer_, buffer_ + size_);
  }

  void finish() {
    c_.destination->finish(c_);
    finished_ = true;
  }

  int fatal_code_of_gather(const BlockSpec& spec) {
    encoder_->start_pass(c_, true);
    const CoefBlock block = make_block(spec);
    const CoefBlock* list[1] = {&block};
    try {
      encoder_->encode_mcu(c_, list);
    } catch (const CodecError& e) {
      return e.code();
    }
    return -1;
  }

  int fatal_code_of_output(const BlockSpec& spec) {
    try {
      encode({spec});
    } catch (const CodecError& e) {
      return e.code();
    }
    return -1;
  }

  ErrorManager err_;
  Compressor c_;
  EntropyEncoder* encoder_ = nullptr;
  uint8_t* buffer_ = nullptr;
  uint32_t size_ = 0;
  bool finished_ = false;
};

struct CodingCase {
  const char* name;
  std::vector<BlockSpec> blocks;
  std::string bits;
};

TEST_F(SequentialEncoderTest, CodesBlocksByteExact) {
  const std::vector<CodingCase> cases = {
      {"all-zero AC: DC symbol then one EOB",
       {{0, {}}},
       "00"
       "011"},
      // Differences 0, 1, -1, -3, 5: extra bits are diff, or diff - 1 when negative.
      {"DC differences",
       {{0, {}}, {1, {}}, {0, {}}, {-3, {}}, {2, {}}},
       "00"
       "011"
       "01"
       "1"
       "011"
       "01"
       "0"
       "011"
       "10"
       "00"
       "011"
       "1100"
       "101"
       "011"},
      {"non-zero at position 63 ends without EOB",
       {{0, {{63, 1}}}},
       "00"
       "001001001"
       "101"
       "1"},
      {"run of 16 zeros: one ZRL then run 0",
       {{0, {{17, 1}}}},
       "00"
       "001"
       "000"
       "1"
       "011"},
      {"run of 35 zeros: two ZRLs then run 3",
       {{0, {{36, -1}}}},
       "00"
       "001001"
       "010"
       "0"
       "011"},
      {"trailing zeros cost one EOB and no ZRL",
       {{0, {{1, 2}}}},
       "00"
       "100"
       "10"
       "011"},
      {"no pending bits: the flush writes nothing", std::vector<BlockSpec>(8, BlockSpec{0, {}}),
       repeated("00011", 8)},
      // 35 bits: the flush completes "011" with five 1-bits.
      {"three pending bits", std::vector<BlockSpec>(7, BlockSpec{0, {}}), repeated("00011", 7)},
      // 18 bits: a coded 0xFF in the middle, and the last two bits 11 filled up to 0xFF.
      {"0xFF from coded bits and from fill bits are stuffed",
       {{2047, {}}},
       "1101"
       "11111111111"
       "011"},
  };
  for (const CodingCase& test : cases) {
    SCOPED_TRACE(test.name);
    reset();
    EXPECT_EQ(encode(test.blocks), coded(test.bits));
  }
}

TEST_F(SequentialEncoderTest, FlushOfThreeBitsGivesLowFiveOnes) {
  const std::vector<uint8_t> out = encode(std::vector<BlockSpec>(7, BlockSpec{0, {}}));
  ASSERT_EQ(out.size(), 5u);
  EXPECT_EQ(out.back() & 0x1F, 0x1F);
}

// Interval 1: a marker before every MCU but the first, numbered RST0..RST7 then RST0
// again, each preceded by the flushed bits and followed by a reset DC prediction.
TEST_F(SequentialEncoderTest, RestartMarkersEveryMcu) {
  c_.params.restart_mcus = 1;
  const std::vector<uint8_t> out = encode(std::vector<BlockSpec>(10, BlockSpec{5, {}}));
  std::vector<uint8_t> expected;
  for (int i = 0; i < 10; ++i) {
    // diff 5 every time: 1100 101 011, completed with 1-bits -> CA FF (stuffed).
    const std::vector<uint8_t> mcu = coded(
        "1100"
        "101"
        "011");
    expected.insert(expected.end(), mcu.begin(), mcu.end());
    if (i < 9) {
      expected.push_back(0xFF);
      expected.push_back(static_cast<uint8_t>(0xD0 + i % 8));
    }
  }
  EXPECT_EQ(out, expected);
}

// A destination too small for the direct path: bytes go through the staging area and
// empty() is called as the buffer fills.
TEST_F(SequentialEncoderTest, SmallDestinationGivesSameBytes) {
  // Runs of 16a + {0, 3, 14} zeros, which the test tables can code.
  const int positions[] = {1, 4, 15, 17, 20, 31, 33, 36, 47, 49, 52, 63};
  std::vector<BlockSpec> blocks;
  for (int i = 0; i < 300; ++i)
    blocks.push_back({i % 2 == 0 ? 3 : 0, {{positions[i % 12], i % 3 == 0 ? -1 : 1}}});
  const std::vector<uint8_t> direct = encode(blocks);
  ASSERT_GT(direct.size(), 500u);

  reset();
  // A caller's buffer of 16 bytes that grows by doubling: every block goes through the
  // staging area until the buffer has room for the worst case of one block.
  auto* small = static_cast<uint8_t*>(std::malloc(16));
  std::free(buffer_);  // re-aiming the destination drops the buffer it took for itself
  buffer_ = small;
  size_ = 16;
  use_memory_destination(c_, &buffer_, &size_);
  c_.destination->start(c_);
  const std::vector<uint8_t> staged = encode(blocks);
  EXPECT_EQ(staged, direct);
  if (buffer_ != small) std::free(small);
}

TEST_F(SequentialEncoderTest, OutputStopsOnCoefficientTheTableCannotCode) {
  struct Case {
    const char* name;
    BlockSpec block;
    HuffTable ac_table;
  };
  const std::vector<Case> cases = {
      {"AC symbol without a code", {0, {{1, 4}}}, test_ac_table},
      {"DC category without a code", {8, {}}, test_ac_table},
      {"AC category 16 would name another symbol", {0, {{1, -32768}}}, make_table({{3, {0x00, 0x01, 0x10}}})},
      {"ZRL without a code", {0, {{17, 1}}}, make_table({{2, {0x00, 0x01}}})},
      {"EOB without a code", {0, {}}, make_table({{2, {0x01}}})},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    reset();
    *c_.ac_huff_tables[0] = test.ac_table;
    EXPECT_EQ(fatal_code_of_output(test.block), msg_dct_coefficient_out_of_range);
  }
}

TEST_F(SequentialEncoderTest, GatheringLimitsStopWithMessage6) {
  EXPECT_EQ(fatal_code_of_gather({0, {{5, 1024}}}), msg_dct_coefficient_out_of_range);
  reset();
  EXPECT_EQ(fatal_code_of_gather({0, {{5, -1023}}}), -1);
  reset();
  EXPECT_EQ(fatal_code_of_gather({-2048, {}}), msg_dct_coefficient_out_of_range);
  reset();
  EXPECT_EQ(fatal_code_of_gather({2047, {}}), -1);
}

// Two components with DC table 0 share one counter set; the table is generated once from
// both components' symbols (a second generation would see consumed counts).
TEST_F(SequentialEncoderTest, SharedTableNumberIsCountedTogetherAndGeneratedOnce) {
  set_scan(2);
  for (int i = 0; i < 2; ++i) {
    c_.components[i].dc_table_no = 0;
    c_.components[i].ac_table_no = i;
  }
  c_.dc_huff_tables[0] = nullptr;  // also checks that a missing table is created
  encoder_->start_pass(c_, true);
  const CoefBlock a = make_block({1, {}});   // DC category 1
  const CoefBlock b = make_block({-2, {}});  // DC category 2
  const CoefBlock* list[2] = {&a, &b};
  encoder_->encode_mcu(c_, list);
  encoder_->finish_pass(c_);

  const HuffTable* dc = c_.dc_huff_tables[0];
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(dc->counts[1], 1);
  EXPECT_EQ(dc->counts[2], 1);
  EXPECT_EQ(dc->symbols[0], 1);
  EXPECT_EQ(dc->symbols[1], 2);
  EXPECT_FALSE(dc->sent);

  // The output pass codes the same MCU with the new tables: 1 -> "0", 2 -> "10".
  encoder_->start_pass(c_, false);
  encoder_->encode_mcu(c_, list);
  encoder_->finish_pass(c_);
  finish();
  EXPECT_EQ(std::vector<uint8_t>(buffer_, buffer_ + size_), coded("0"
                                                                  "1"
                                                                  "0"
                                                                  "10"
                                                                  "01"
                                                                  "0"));
}

// Gathering resets the DC predictions at the MCUs where the output pass writes markers.
TEST_F(SequentialEncoderTest, GatheringFollowsRestartPredictionResets) {
  c_.params.restart_mcus = 1;
  c_.dc_huff_tables[0] = nullptr;
  encoder_->start_pass(c_, true);
  for (int i = 0; i < 3; ++i) {
    const CoefBlock block = make_block({3, {}});
    const CoefBlock* list[1] = {&block};
    encoder_->encode_mcu(c_, list);
  }
  encoder_->finish_pass(c_);
  // Every difference is 3 (category 2): one symbol only.
  const HuffTable* dc = c_.dc_huff_tables[0];
  EXPECT_EQ(dc->counts[1], 1);
  EXPECT_EQ(dc->symbols[0], 2);
}

class CodeTableTest : public SequentialEncoderTest {
 protected:
  int build_code(bool is_dc, int table_no, const HuffTable& table) {
    reset();
    HuffTable*& slot = is_dc ? c_.dc_huff_tables[0] : c_.ac_huff_tables[0];
    *slot = table;
    HuffCodeTable* codes = nullptr;
    try {
      build_code_table(c_, is_dc, table_no, &codes);
    } catch (const CodecError& e) {
      return e.code();
    }
    return -1;
  }
};

TEST_F(CodeTableTest, CanonicalCodes) {
  HuffCodeTable* codes = nullptr;
  build_code_table(c_, true, 0, &codes);
  ASSERT_NE(codes, nullptr);
  EXPECT_EQ(codes->lengths[3], 4);
  EXPECT_EQ(codes->codes[3], 0b1100u);
  EXPECT_EQ(codes->lengths[11], 4);
  EXPECT_EQ(codes->codes[11], 0b1101u);
  EXPECT_EQ(codes->lengths[4], 0);
}

TEST_F(CodeTableTest, RejectsBadTables) {
  HuffTable too_many{};
  too_many.counts[9] = 255;
  too_many.counts[10] = 2;
  for (int i = 0; i < 256; ++i) too_many.symbols[i] = static_cast<uint8_t>(i);
  EXPECT_EQ(build_code(false, 0, too_many), msg_bad_huff_table);
  EXPECT_EQ(build_code(true, 0, make_table({{4, {16}}})), msg_bad_huff_table);
  EXPECT_EQ(build_code(true, 0, make_table({{1, {0, 1}}})), msg_bad_huff_table);
  EXPECT_EQ(build_code(false, 0, make_table({{2, {5, 5}}})), msg_bad_huff_table);
  EXPECT_EQ(build_code(false, 0, make_table({{2, {5, 6}}})), -1);
  EXPECT_EQ(build_code(false, 4, test_ac_table), msg_no_huff_table);
  EXPECT_EQ(build_code(false, 2, test_ac_table), msg_no_huff_table);
}

}  // namespace
}  // namespace plorvex
