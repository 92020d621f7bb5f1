// The progressive Huffman decoder: parameter checks, progression warnings, end-of-band runs,
// successive approximation of DC and AC coefficients, and the conformance variants.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "codec/common/message_codes.h"
#include "codec/common/standard_tables.h"
#include "decode/decoder_fixture.h"
#include "decode/huffman_test_support.h"
#include "support/test_files.h"
#include "support/tool_runner.h"

namespace plorvex::test {
namespace {

const HuffmanDefinition dc_definition = definition_of(luminance_dc_table);
const HuffmanCodes dc_codes(dc_definition);
// Every AC symbol the tests use, each with a 4-bit code.
const HuffmanDefinition ac_definition = [] {
  HuffmanDefinition s{std::vector<uint8_t>(16, 0), {0x00, 0x01, 0x02, 0x11, 0x21, 0x60, 0xF0}};
  s.counts[3] = static_cast<uint8_t>(s.symbols.size());
  return s;
}();
const HuffmanCodes ac_codes(ac_definition);

Bytes tables() { return join({dht(0, 0, dc_definition), dht(1, 0, ac_definition)}); }

// A progressive file of one or two components (ids 1, 2) around the given scans.
Bytes progressive_file(uint32_t width, uint32_t height, int components, std::initializer_list<Bytes> scans) {
  Bytes frame = components == 1 ? sof(0xC2, width, height, {{1, 0x11, 0}})
                                : sof(0xC2, width, height, {{1, 0x11, 0}, {2, 0x11, 0}});
  Bytes out = join({soi(), dqt(0), frame, tables()});
  for (const Bytes& s : scans) out.insert(out.end(), s.begin(), s.end());
  return join({out, eoi()});
}

// DC first scan data: the given differences (one per block), point-transformed already.
Bytes dc_first_data(std::initializer_list<int> diffs) {
  BitWriter w;
  for (int diff : diffs) {
    const int s = category_of(diff);
    w.put_symbol(dc_codes, s);
    if (s != 0) w.put_value(diff, s);
  }
  return w.finish();
}

Bytes scan(std::initializer_list<ScanComponent> components, int Ss, int Se, int Ah, int Al,
           const Bytes& data) {
  return join({sos(components, static_cast<uint8_t>(Ss), static_cast<uint8_t>(Se),
                   static_cast<uint8_t>(Ah << 4 | Al)),
               data});
}

int zigzag_index(int k) { return natural_order[k]; }

struct BadScanCase {
  const char* name;
  Bytes file;
  std::array<int, 4> params;  // Ss, Se, Ah, Al
};

TEST(ProgressiveDecoder, InvalidScanParametersAreFatal) {
  const Bytes dc2 = scan({{1, 0x00}, {2, 0x00}}, 0, 0, 0, 0, dc_first_data({0, 0}));
  const BadScanCase cases[] = {
      {"AC scan of two components",
       progressive_file(8, 8, 2, {dc2, scan({{1, 0}, {2, 0}}, 1, 5, 0, 0, {})}),
       {1, 5, 0, 0}},
      {"DC scan with Se = 1", progressive_file(8, 8, 1, {scan({{1, 0}}, 0, 1, 0, 0, {})}), {0, 1, 0, 0}},
      {"Al = 14", progressive_file(8, 8, 1, {scan({{1, 0}}, 1, 5, 0, 14, {})}), {1, 5, 0, 14}},
      {"refinement with Ah = 2, Al = 0",
       progressive_file(8, 8, 1, {scan({{1, 0}}, 1, 5, 2, 0, {})}),
       {1, 5, 2, 0}},
      {"Se below Ss", progressive_file(8, 8, 1, {scan({{1, 0}}, 5, 4, 0, 0, {})}), {5, 4, 0, 0}},
  };
  for (const BadScanCase& c : cases) {
    DecoderFixture f(c.file);
    EXPECT_EQ(f.fatal_code([&] {
      read_header(f.d);
      read_coefficients(f.d);
    }),
              msg_bad_progression)
        << c.name;
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(f.errors.message_params.i[i], c.params[i]) << c.name << " parameter " << i;
  }
}

TEST(ProgressiveDecoder, UndefinedTableIsFatalWithoutStandardTables) {
  const Bytes file =
      join({soi(), dqt(0), sof(0xC2, 8, 8, {{1, 0x11, 0}}), scan({{1, 0x00}}, 0, 0, 0, 0, {0x00}), eoi()});
  DecoderFixture f(file);
  EXPECT_EQ(f.fatal_code([&] {
    read_header(f.d);
    read_coefficients(f.d);
  }),
            msg_no_huff_table);
}

TEST(ProgressiveDecoder, AcScanBeforeDcScanWarnsAndDecodes) {
  BitWriter w;
  w.put_symbol(ac_codes, 0x11);  // one zero, then a value of category 1 at k = 2
  w.put_value(-1, 1);
  w.put_symbol(ac_codes, 0x00);
  const DecodeOutcome out = decode_file(progressive_file(
      8, 8, 1, {scan({{1, 0}}, 1, 5, 0, 0, w.finish()), scan({{1, 0}}, 0, 0, 0, 0, dc_first_data({3}))}));
  ASSERT_EQ(out.fatal, -1);
  ASSERT_EQ(out.warning_codes(), std::vector<int>{msg_warn_bogus_progression});
  EXPECT_EQ(out.warnings[0].params[0], 0);
  EXPECT_EQ(out.warnings[0].params[1], 0);
  Block expected{};
  expected[0] = 3;
  expected[zigzag_index(2)] = -1;
  EXPECT_EQ(out.components[0][0], expected);
}

TEST(ProgressiveDecoder, RepeatedDcScanWarnsOnlyWhenItsBitPositionRepeats) {
  for (int Al : {0, 1}) {
    const Bytes dc = scan({{1, 0}, {2, 0}}, 0, 0, 0, Al, dc_first_data({1, 1}));
    const DecodeOutcome out = decode_file(progressive_file(8, 8, 2, {dc, dc}));
    ASSERT_EQ(out.fatal, -1) << Al;
    if (Al == 0) {
      EXPECT_TRUE(out.warnings.empty());
    } else {
      ASSERT_EQ(out.warning_codes(),
                (std::vector<int>{msg_warn_bogus_progression, msg_warn_bogus_progression}));
      for (int c = 0; c < 2; ++c) {
        EXPECT_EQ(out.warnings[c].params[0], c);
        EXPECT_EQ(out.warnings[c].params[1], 0);
      }
    }
  }
}

TEST(ProgressiveDecoder, EndOfBandRunCoversItsBlockAndTheNext99) {
  // 102 blocks in one row. Block 0 codes EOB6 with 36 extra bits: a run of 100 blocks.
  BitWriter w;
  w.put_symbol(ac_codes, 0x60);
  w.put(36, 6);
  w.put_symbol(ac_codes, 0x01);  // block 100: coefficient 1 = +1, then the band ends
  w.put_value(1, 1);
  w.put_symbol(ac_codes, 0x00);
  w.put_symbol(ac_codes, 0x02);  // block 101: coefficient 1 = -2 (Al = 1: -4)
  w.put_value(-2, 2);
  w.put_symbol(ac_codes, 0x00);
  BitWriter dc;
  for (int i = 0; i < 102; ++i) dc.put_symbol(dc_codes, 0);
  const DecodeOutcome out = decode_file(progressive_file(
      816, 8, 1, {scan({{1, 0}}, 0, 0, 0, 1, dc.finish()), scan({{1, 0}}, 1, 63, 0, 1, w.finish())}));
  ASSERT_EQ(out.fatal, -1);
  EXPECT_TRUE(out.warnings.empty());
  const auto& blocks = out.components[0];
  for (int i = 0; i < 100; ++i) EXPECT_EQ(blocks[i], Block{}) << "block " << i;
  Block b100{}, b101{};
  b100[1] = 2;
  b101[1] = -4;
  EXPECT_EQ(blocks[100], b100);
  EXPECT_EQ(blocks[101], b101);
}

TEST(ProgressiveDecoder, RefinementScansAddNewCoefficientsAndCorrectionBits) {
  // First scans at Al = 1: DC 5 (stored 10); AC band 1..4 = -1, 0, 1, 1 (stored -2, 0, 2, 2).
  BitWriter ac_first;
  ac_first.put_symbol(ac_codes, 0x01);
  ac_first.put_value(-1, 1);
  ac_first.put_symbol(ac_codes, 0x11);
  ac_first.put_value(1, 1);
  ac_first.put_symbol(ac_codes, 0x01);
  ac_first.put_value(1, 1);
  // Refinement at Al = 0: a new +1 after zero zero-history positions (k = 2), preceded by the
  // correction bit 1 of k = 1; then EOB with the correction bits 0 (k = 3) and 1 (k = 4).
  BitWriter ac_refine;
  ac_refine.put_symbol(ac_codes, 0x01);
  ac_refine.put(1, 1);  // sign: positive
  ac_refine.put(1, 1);  // correction of k = 1: -2 -> -3
  ac_refine.put_symbol(ac_codes, 0x00);
  ac_refine.put(0, 1);  // k = 3 keeps 2
  ac_refine.put(1, 1);  // k = 4: 2 -> 3
  BitWriter dc_refine;
  dc_refine.put(1, 1);
  const DecodeOutcome out = decode_file(progressive_file(
      8, 8, 1,
      {scan({{1, 0}}, 0, 0, 0, 1, dc_first_data({5})), scan({{1, 0}}, 1, 4, 0, 1, ac_first.finish()),
       scan({{1, 0}}, 0, 0, 1, 0, dc_refine.finish()), scan({{1, 0}}, 1, 4, 1, 0, ac_refine.finish())}));
  ASSERT_EQ(out.fatal, -1);
  EXPECT_TRUE(out.warnings.empty());
  Block expected{};
  expected[0] = 11;
  expected[zigzag_index(1)] = -3;
  expected[zigzag_index(2)] = 1;
  expected[zigzag_index(3)] = 2;
  expected[zigzag_index(4)] = 3;
  EXPECT_EQ(out.components[0][0], expected);
}

TEST(ProgressiveDecoder, CorrectionBitLeavesACoefficientThatHasTheBit) {
  // +6 at Al = 1 already has bit 1; the refinement (Ah = 2 out of sequence, hence warning
  // 115) sends correction bit 1 and it stays 6.
  BitWriter first;
  first.put_symbol(ac_codes, 0x02);
  first.put_value(3, 2);
  first.put_symbol(ac_codes, 0x00);
  BitWriter refine;
  refine.put_symbol(ac_codes, 0x00);
  refine.put(1, 1);
  const DecodeOutcome out = decode_file(progressive_file(
      8, 8, 1,
      {scan({{1, 0}}, 0, 0, 0, 0, dc_first_data({0})), scan({{1, 0}}, 1, 1, 0, 1, first.finish()),
       scan({{1, 0}}, 1, 1, 2, 1, refine.finish())}));
  ASSERT_EQ(out.fatal, -1);
  EXPECT_EQ(out.warning_codes(), std::vector<int>{msg_warn_bogus_progression});
  EXPECT_EQ(out.components[0][0][1], 6);
}

TEST(ProgressiveDecoder, TruncatedFileWarnsAndKeepsEarlierScans) {
  const Bytes file = read_file(data_path("conformance/progressive_huffman/32x32x8_ycbcr.jpg"));
  const DecodeOutcome whole = decode_file(file);
  ASSERT_EQ(whole.fatal, -1);
  ASSERT_TRUE(whole.warnings.empty());
  // Every prefix ends in warnings (or, cut inside a marker segment, in a fatal message),
  // never in a crash or a hang; the scans before the cut keep their coefficients.
  int read = 0;
  for (size_t size = file.size() / 2; size < file.size(); ++size) {
    const DecodeOutcome cut = decode_file(Bytes(file.begin(), file.begin() + static_cast<long>(size)));
    if (cut.fatal != -1) continue;
    ++read;
    EXPECT_FALSE(cut.warnings.empty()) << size;
    ASSERT_EQ(cut.components.size(), whole.components.size());
    // The DC coefficients come from the first scans, all in the first half of the file.
    for (size_t c = 0; c < whole.components.size(); ++c) {
      for (size_t b = 0; b < whole.components[c].size(); ++b) {
        EXPECT_EQ(cut.components[c][b][0], whole.components[c][b][0]) << size;
      }
    }
  }
  EXPECT_GT(read, 0);
}

TEST(ProgressiveDecoder, SpectralAndSuccessiveVariantsReadWithoutWarnings) {
  for (const char* name :
       {"spectral_all", "spectral_all_reverse", "successive", "successive_ac", "successive_dc"}) {
    const std::string path =
        std::string("conformance/progressive_huffman/32x32x8_grayscale_") + name + ".jpg";
    const DecodeOutcome out = decode_file(read_file(data_path(path)));
    EXPECT_EQ(out.fatal, -1) << path;
    EXPECT_TRUE(out.warnings.empty()) << path;
  }
}

TEST(ProgressiveDecoder, RandomDamageEndsInWarningsOrAFatalMessage) {
  // Run under the sanitizers this shows that corrupt runs, band limits and refinement data
  // never reach outside a block or the input.
  std::mt19937 rng(9);
  for (const char* name :
       {"32x32x8_ycbcr.jpg", "32x32x8_grayscale_successive.jpg", "32x32x8_grayscale_spectral_all.jpg"}) {
    const Bytes file = read_file(data_path(std::string("conformance/progressive_huffman/") + name));
    for (int v = 0; v < 40; ++v) {
      Bytes damaged = file;
      for (int n = 0; n <= v % 8; ++n)
        damaged[2 + rng() % (damaged.size() - 2)] = static_cast<uint8_t>(rng());
      const DecodeOutcome out = decode_file(damaged);
      EXPECT_TRUE(out.fatal == -1 || (out.fatal > 0 && out.fatal < 128)) << name << " variant " << v;
    }
  }
}

TEST(ProgressiveDecoder, FastPathGivesExactlyTheGeneralPathResults) {
  // The tool's own progressive output has successive-approximation scans of wide bands;
  // with -restart 1 every MCU row ends at a restart marker.
  const std::string sample = data_path("samples/rocket-640x427-baseline-444-icc.jpg");
  std::vector<Bytes> files;
  for (const std::vector<std::string>& switches :
       {std::vector<std::string>{"-fastcrush"}, std::vector<std::string>{"-fastcrush", "-restart", "1"}}) {
    std::vector<std::string> arguments = switches;
    arguments.push_back(sample);
    const ToolRun run = run_quelvix(arguments);
    ASSERT_EQ(run.exit_status, 0) << run.errors;
    files.push_back(run.output);
  }
  for (const char* name : {"32x32x8_grayscale_successive.jpg", "32x32x8_grayscale_successive_ac.jpg"}) {
    files.push_back(read_file(data_path(std::string("conformance/progressive_huffman/") + name)));
  }
  const int bad_codes = expect_fast_path_equals_general_path(files, 7);
  EXPECT_GT(bad_codes, 0) << "the damage should have produced bad codes";
}

}  // namespace
}  // namespace plorvex::test
