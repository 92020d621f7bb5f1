// The sequential Huffman decoder: standard tables, table errors, corrupt and truncated data,
// restart intervals, and its fast path against the general path.

#include <gtest/gtest.h>

#include <random>

#include "codec/common/message_codes.h"
#include "codec/common/standard_tables.h"
#include "decode/decoder_fixture.h"
#include "decode/huffman_test_support.h"
#include "support/test_files.h"

namespace plorvex::test {
namespace {

const HuffmanCodes luma_dc(definition_of(luminance_dc_table));
const HuffmanCodes luma_ac(definition_of(luminance_ac_table));

// A grayscale baseline file around the given scan data.
Bytes gray_file(uint32_t width, uint32_t height, const Bytes& scan_data, const Bytes& tables = {},
                const Bytes& scan_header = sos({{1, 0x00}}), const Bytes& before_frame = {}) {
  return join({soi(), dqt(0), before_frame, tables, sof(0xC0, width, height, {{1, 0x11, 0}}), scan_header,
               scan_data, eoi()});
}

// Blocks with a few pseudo-random coefficients; zigzag order.
std::vector<std::array<int16_t, 64>> random_blocks(int count, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<std::array<int16_t, 64>> blocks(count);
  for (auto& b : blocks) {
    b.fill(0);
    b[0] = static_cast<int16_t>(static_cast<int>(rng() % 2001) - 1000);
    const int nonzero = static_cast<int>(rng() % 24);
    for (int i = 0; i < nonzero; ++i) {
      const int k = 1 + static_cast<int>(rng() % 63);
      b[k] = static_cast<int16_t>(static_cast<int>(rng() % 1023) - 511);
    }
  }
  return blocks;
}

// Codes the blocks (zigzag order) with the standard luminance tables; DC predictors restart
// at every restart_every blocks, where an RSTn marker is written.
Bytes code_blocks(const std::vector<std::array<int16_t, 64>>& blocks, int restart_every = 0) {
  BitWriter w;
  int predictor = 0;
  for (size_t i = 0; i < blocks.size(); ++i) {
    if (restart_every != 0 && i != 0 && i % restart_every == 0) {
      w.marker(static_cast<uint8_t>(0xD0 + (i / restart_every - 1) % 8));
      predictor = 0;
    }
    int16_t zigzag[64];
    for (int k = 0; k < 64; ++k) zigzag[k] = blocks[i][k];
    put_sequential_block(w, luma_dc, luma_ac, blocks[i][0] - predictor, zigzag);
    predictor = blocks[i][0];
  }
  return w.finish();
}

// The expected decoded block: zigzag order turned into natural order.
Block natural(const std::array<int16_t, 64>& zigzag) {
  Block out{};
  for (int k = 0; k < 64; ++k) out[natural_order[k]] = zigzag[k];
  return out;
}

TEST(SequentialDecoder, DecodesWithStandardTablesWhenNoDhtIsSent) {
  const auto blocks = random_blocks(16, 7);
  const DecodeOutcome out = decode_file(gray_file(32, 32, code_blocks(blocks)));
  ASSERT_EQ(out.fatal, -1);
  EXPECT_TRUE(out.warnings.empty());
  ASSERT_EQ(out.components.size(), 1u);
  for (size_t i = 0; i < blocks.size(); ++i)
    EXPECT_EQ(out.components[0][i], natural(blocks[i])) << "block " << i;
}

TEST(SequentialDecoder, KeepsDefinedTablesAndFillsOnlyTheEmptySlots) {
  // DC table 0 is sent (every category with a 4-bit code); the scan uses it with AC table 1,
  // which the file never defines and which must be the standard chrominance table.
  HuffmanDefinition dc_definition{std::vector<uint8_t>(16, 0), {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}};
  dc_definition.counts[3] = 12;
  const HuffmanCodes dc(dc_definition);
  const HuffmanCodes chroma_ac(definition_of(chrominance_ac_table));
  int16_t zigzag[64] = {};
  zigzag[1] = -3;
  zigzag[30] = 100;
  zigzag[63] = 1;
  BitWriter w;
  put_sequential_block(w, dc, chroma_ac, -37, zigzag);
  const DecodeOutcome out =
      decode_file(gray_file(8, 8, w.finish(), dht(0, 0, dc_definition), sos({{1, 0x01}})));
  ASSERT_EQ(out.fatal, -1);
  EXPECT_TRUE(out.warnings.empty());
  std::array<int16_t, 64> expected{};
  for (int k = 0; k < 64; ++k) expected[k] = zigzag[k];
  expected[0] = -37;
  EXPECT_EQ(out.components[0][0], natural(expected));
}

struct TableErrorCase {
  const char* name;
  Bytes tables;
  Bytes scan_header;
  int fatal;
  int parameter;  // first message parameter, or -1 when it has none
};

TEST(SequentialDecoder, StopsOnBadOrMissingTablesAtScanStart) {
  HuffmanDefinition three_of_length_one{std::vector<uint8_t>(16, 0), {0, 1, 2}};
  three_of_length_one.counts[0] = 3;
  HuffmanDefinition dc_symbol_16{std::vector<uint8_t>(16, 0), {0, 16}};
  dc_symbol_16.counts[1] = 2;
  const TableErrorCase cases[] = {
      {"three codes of length 1", dht(1, 0, three_of_length_one), sos({{1, 0x00}}), msg_bad_huff_table, -1},
      {"DC category above 15", dht(0, 0, dc_symbol_16), sos({{1, 0x00}}), msg_bad_huff_table, -1},
      {"AC table 2 never defined", {}, sos({{1, 0x02}}), msg_no_huff_table, 2},
      {"DC table 3 never defined", {}, sos({{1, 0x30}}), msg_no_huff_table, 3},
  };
  for (const TableErrorCase& c : cases) {
    DecoderFixture f(gray_file(8, 8, zero_blocks(1), c.tables, c.scan_header));
    EXPECT_EQ(f.fatal_code([&] {
      read_header(f.d);
      read_coefficients(f.d);
    }),
              c.fatal)
        << c.name;
    if (c.parameter >= 0) {
      EXPECT_EQ(f.errors.message_params.i[0], c.parameter) << c.name;
    }
  }
}

TEST(SequentialDecoder, TruncatedScanWarnsOnceAndLeavesTheRestZero) {
  const auto blocks = random_blocks(64, 11);
  const Bytes data = code_blocks(blocks);
  Bytes file = gray_file(64, 64, data);
  const Bytes intact = file;
  file.resize(file.size() - 2 - data.size() / 2);  // no EOI, half the data
  for (bool fast : {true, false}) {
    const DecodeOutcome out = decode_file(file, fast);
    ASSERT_EQ(out.fatal, -1);
    // The source serves an inserted EOI (120) which stops the data (117, once).
    EXPECT_EQ(out.warning_codes(), (std::vector<int>{msg_warn_jpeg_eof, msg_warn_hit_marker}));
    const auto& got = out.components[0];
    size_t same = 0;
    while (same < got.size() && got[same] == natural(blocks[same])) ++same;
    ASSERT_GT(same, 10u);
    ASSERT_LT(same, 40u);
    // The block in which the data ran out is completed from zero bits; all later ones stay zero.
    for (size_t i = same + 1; i < got.size(); ++i) EXPECT_EQ(got[i], Block{}) << "block " << i;
  }
}

TEST(SequentialDecoder, DamagedRestartIntervalWarnsAndResumesWithZeroPredictors) {
  const auto blocks = random_blocks(16, 5);
  // Intervals of 4 blocks; the second interval carries only two blocks before RST1.
  std::vector<std::array<int16_t, 64>> sent = blocks;
  Bytes data;
  {
    BitWriter w;
    int predictor = 0;
    for (int i = 0; i < 16; ++i) {
      if (i != 0 && i % 4 == 0) {
        w.marker(static_cast<uint8_t>(0xD0 + i / 4 - 1));
        predictor = 0;
      }
      if (i == 6 || i == 7) continue;
      int16_t zigzag[64];
      for (int k = 0; k < 64; ++k) zigzag[k] = blocks[i][k];
      put_sequential_block(w, luma_dc, luma_ac, blocks[i][0] - predictor, zigzag);
      predictor = blocks[i][0];
    }
    data = w.finish();
  }
  const Bytes dri = segment(0xDD, {0, 4});
  const DecodeOutcome out = decode_file(gray_file(128, 8, data, {}, sos({{1, 0x00}}), dri));
  ASSERT_EQ(out.fatal, -1);
  EXPECT_EQ(out.warning_codes(), std::vector<int>{msg_warn_hit_marker});
  const auto& got = out.components[0];
  for (int i : {0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13, 14, 15})
    EXPECT_EQ(got[i], natural(blocks[i])) << "block " << i;
  EXPECT_EQ(got[7], Block{}) << "not decoded once the interval ran out";
}

TEST(SequentialDecoder, RunPastTheLastCoefficientLandsOnCoefficient63) {
  BitWriter w;
  w.put_symbol(luma_dc, 0);
  for (int i = 0; i < 3; ++i) w.put_symbol(luma_ac, 0xF0);  // k = 49
  w.put_symbol(luma_ac, 0xF5);                              // 15 zeros: k = 64
  w.put_value(17, 5);
  const DecodeOutcome out = decode_file(gray_file(8, 8, w.finish()));
  ASSERT_EQ(out.fatal, -1);
  Block expected{};
  expected[63] = 17;
  EXPECT_EQ(out.components[0][0], expected);
}

TEST(SequentialDecoder, NonSequentialScanParametersWarnButDecodeFullBlocks) {
  const auto blocks = random_blocks(4, 3);
  const DecodeOutcome out = decode_file(gray_file(16, 16, code_blocks(blocks), {}, sos({{1, 0x00}}, 0, 5)));
  ASSERT_EQ(out.fatal, -1);
  EXPECT_EQ(out.warning_codes(), std::vector<int>{msg_warn_not_sequential});
  for (size_t i = 0; i < blocks.size(); ++i) EXPECT_EQ(out.components[0][i], natural(blocks[i]));
}

TEST(SequentialDecoder, CodeLongerThan16BitsWarnsAndGivesSymbolZero) {
  // The AC table has the single code 0 (EOB); a 1 bit can never complete a code.
  HuffmanDefinition eob_only{std::vector<uint8_t>(16, 0), {0x00}};
  eob_only.counts[0] = 1;
  BitWriter w;
  w.put_symbol(luma_dc, 2);
  w.put_value(-3, 2);
  w.put(0x1FFFF, 17);  // bad code: symbol 0 ends the block
  w.put_symbol(luma_dc, 0);
  w.put(0, 1);  // EOB
  const DecodeOutcome out = decode_file(gray_file(16, 8, w.finish(), dht(1, 0, eob_only)));
  ASSERT_EQ(out.fatal, -1);
  EXPECT_EQ(out.warning_codes(), std::vector<int>{msg_warn_huff_bad_code});
  EXPECT_EQ(out.components[0][0][0], -3);
  EXPECT_EQ(out.components[0][1][0], -3);
}

// --- Fast path against the general path ------------------------------------------------

TEST(SequentialDecoder, FastPathGivesExactlyTheGeneralPathResults) {
  std::vector<Bytes> files = {read_file(data_path("samples/rocket-640x427-baseline-444-icc.jpg")),
                              gray_file(256, 256, code_blocks(random_blocks(1024, 21)))};
  // A sparse AC table makes random damage produce many bad codes.
  HuffmanDefinition sparse{std::vector<uint8_t>(16, 0), {0x00, 0x01, 0x11, 0x21, 0xF0}};
  sparse.counts[1] = 1;
  sparse.counts[3] = 2;
  sparse.counts[9] = 2;
  {
    const HuffmanCodes ac(sparse);
    BitWriter w;
    std::mt19937 rng(4);
    for (int i = 0; i < 1024; ++i) {
      int16_t zigzag[64] = {};
      for (int k = 1; k < 64; k += 1 + static_cast<int>(rng() % 3)) zigzag[k] = (rng() & 1) ? 1 : -1;
      put_sequential_block(w, luma_dc, ac, static_cast<int>(rng() % 64) - 32, zigzag);
    }
    files.push_back(gray_file(256, 256, w.finish(), dht(1, 0, sparse)));
  }
  // Restart intervals of 5 and of 1 MCU: the fast path runs between the boundaries.
  for (uint8_t interval : {5, 1}) {
    files.push_back(gray_file(256, 256, code_blocks(random_blocks(1024, 30 + interval), interval), {},
                              sos({{1, 0x00}}), segment(0xDD, {0, interval})));
  }
  const int bad_codes = expect_fast_path_equals_general_path(files, 1);
  EXPECT_GT(bad_codes, 0) << "the damage should have produced bad codes";
}

}  // namespace
}  // namespace plorvex::test
