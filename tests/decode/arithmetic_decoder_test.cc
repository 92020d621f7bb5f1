// The arithmetic decoder: the conformance files against their Huffman-coded twins, and
// small hand-coded streams for conditioning, corrupt data and scan-parameter rules.

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "codec/common/message_codes.h"
#include "codec/common/records.h"
#include "decode/arithmetic_test_coder.h"
#include "decode/huffman_test_support.h"
#include "support/coefficient_reader.h"
#include "support/test_files.h"

namespace plorvex::test {
namespace {

bool is_twelve_bit(const std::string& name) { return name.find("x12_") != std::string::npos; }
bool uses_dnl(const std::string& name) { return name.find("_dnl") != std::string::npos; }
std::string base_name(const std::string& path) { return path.substr(path.rfind('/') + 1); }

ReadResult read_data_file(const std::string& path) {
  return read_coefficient_image(read_file(data_path(path)));
}

// The Huffman-coded file holding the same image. The conditioning files code the plain
// grayscale image with non-default DAC values.
std::string twin_of(const std::string& twin_folder, const std::string& name) {
  if (name.find("_conditioning_") != std::string::npos) return "conformance/baseline/32x32x8_grayscale.jpg";
  return twin_folder + "/" + name;
}

void expect_same_as_twins(const std::string& folder, const std::string& twin_folder) {
  int compared = 0;
  for (const std::string& path : list_jpeg_files(folder)) {
    const std::string name = base_name(path);
    if (is_twelve_bit(name) || uses_dnl(name)) continue;
    const std::string twin = twin_of(twin_folder, name);
    ASSERT_TRUE(std::filesystem::exists(data_path(twin))) << twin;
    const ReadResult expected = read_data_file(twin);
    const ReadResult actual = read_data_file(path);
    ASSERT_TRUE(expected.ok) << twin << ": " << expected.error_text;
    ASSERT_TRUE(actual.ok) << path << ": " << actual.error_text;
    EXPECT_TRUE(actual.image.arithmetic) << path;
    EXPECT_EQ(actual.image.warnings, 0) << path;
    EXPECT_TRUE(same_coefficients(expected.image, actual.image)) << path << " against " << twin;
    ++compared;
  }
  EXPECT_GT(compared, 30) << folder;
}

TEST(ArithmeticConformance, SequentialFilesMatchTheirBaselineTwins) {
  expect_same_as_twins("conformance/extended_arithmetic", "conformance/baseline");
}

TEST(ArithmeticConformance, ProgressiveFilesMatchTheirProgressiveHuffmanTwins) {
  expect_same_as_twins("conformance/progressive_arithmetic", "conformance/progressive_huffman");
}

// --- Hand-coded streams ------------------------------------------------------------------

Bytes dac(std::initializer_list<uint8_t> pairs) { return segment(0xCC, Bytes(pairs)); }
Bytes dri(int interval) {
  return segment(0xDD, {static_cast<uint8_t>(interval >> 8), static_cast<uint8_t>(interval)});
}

// A one-component arithmetic file of `blocks` blocks side by side.
Bytes arithmetic_file(uint8_t sof_code, int blocks, const Bytes& tables_and_scans) {
  return join({soi(), dqt(0), sof(sof_code, 8 * blocks, 8, {{1, 0x11, 0}}), tables_and_scans, eoi()});
}

int dc_of(const DecodeOutcome& out, int block) { return out.components.at(0).at(block)[0]; }

// With L = 2 and U = 5 the context after a difference of magnitude m-class is 0 below 2
// (|diff| <= 2), large (12 or 16) above 16 (|diff| >= 33) and small (4 or 8) in between. The
// decoder has to pick the same contexts, or the reused bins decode something else.
TEST(ArithmeticDecoder, DacBoundsChooseTheDcContexts) {
  struct Step {
    int diff;
    int next_context;
  };
  const std::vector<Step> steps = {{1, 0},   {-2, 0},   {3, 4}, {-32, 8}, {33, 12}, {-64, 16}, {32, 4},
                                   {0, 0},   {-33, 16}, {2, 0}, {-3, 8},  {17, 4},  {100, 12}, {-1, 0},
                                   {40, 12}, {-40, 16}, {5, 4}, {-5, 8},  {0, 0},   {64, 12}};
  const int blocks = 3 * static_cast<int>(steps.size());
  ReferenceArithmeticWriter w;
  Bins bins;
  int context = 0;
  std::vector<int> expected;
  int dc = 0;
  for (int b = 0; b < blocks; ++b) {
    const Step& step = steps[b % steps.size()];
    code_sequential_block(w, bins, context, step.diff, {});
    context = step.next_context;
    dc += step.diff;
    expected.push_back(dc);
  }
  const Bytes data = w.finish();
  const Bytes scan = join({sos({{1, 0x00}}), data});

  const DecodeOutcome out = decode_file(arithmetic_file(0xC9, blocks, join({dac({0x00, 0x52}), scan})));
  ASSERT_EQ(out.fatal, -1);
  EXPECT_TRUE(out.warnings.empty());
  for (int b = 0; b < blocks; ++b) EXPECT_EQ(dc_of(out, b), expected[b]) << "block " << b;

  // The same data under the default bounds (L = 0, U = 1) means something else.
  const DecodeOutcome other = decode_file(arithmetic_file(0xC9, blocks, scan));
  EXPECT_NE(other.components, out.components);
}

// With Kx = 1 only coefficient 1 takes its magnitude categories from bin 189; every later one
// uses the bins from 217.
TEST(ArithmeticDecoder, KxOneSendsCoefficientsFromTwoToTheUpperCategoryBins) {
  const std::vector<std::vector<std::pair<int, int>>> block_values = {
      {{1, 7}, {2, -9}, {3, 4}},
      {{1, -12}, {2, 20}, {5, -3}, {6, 3}},
      {{2, 5}, {3, -6}, {9, 30}},
      {{1, 3}, {2, 3}, {3, 3}, {4, -3}, {63, 2}},
  };
  const int blocks = 8;
  ReferenceArithmeticWriter w;
  Bins bins;
  for (int b = 0; b < blocks; ++b) code_sequential_block(w, bins, 0, 0, block_values[b % 4], 1);
  const Bytes scan = join({sos({{1, 0x00}}), w.finish()});

  const DecodeOutcome out = decode_file(arithmetic_file(0xC9, blocks, join({dac({0x10, 0x01}), scan})));
  ASSERT_EQ(out.fatal, -1);
  EXPECT_TRUE(out.warnings.empty());
  for (int b = 0; b < blocks; ++b) {
    Block expected{};
    for (const auto& [k, value] : block_values[b % 4])
      expected[natural_order[k]] = static_cast<int16_t>(value);
    EXPECT_EQ(out.components.at(0).at(b), expected) << "block " << b;
  }
  const DecodeOutcome other = decode_file(arithmetic_file(0xC9, blocks, scan));  // Kx = 5
  EXPECT_NE(other.components, out.components);
}

// Data that proves corrupt gives one warning 126; the rest of the restart interval stays as it
// was and decoding resumes with fresh statistics after the next RST marker.
TEST(ArithmeticDecoder, CorruptDataStopsTheIntervalWithOneWarning) {
  enum class Fault { dc_magnitude_overflow, zero_run_past_63 };
  for (const Fault fault : {Fault::dc_magnitude_overflow, Fault::zero_run_past_63}) {
    SCOPED_TRACE(fault == Fault::dc_magnitude_overflow ? "magnitude overflow" : "zero run");
    constexpr int interval = 3;
    constexpr int blocks = 6;
    const int diffs[blocks] = {10, -4, 7, 21, -6, 2};
    ReferenceArithmeticWriter w;
    Bins bins;
    Bytes data;
    for (int b = 0; b < blocks; ++b) {
      if (b == interval) {
        data = join({data, w.finish(), marker(0xD0)});
        bins.reset();
      }
      if (b == 1) {
        if (fault == Fault::dc_magnitude_overflow) {
          // In the context 12 that the difference 10 left: S0, sign, SP, then category
          // decisions that never end, so that m doubles up to 0x8000.
          w.code(bins.dc[12], 1);
          w.code(bins.dc[13], 0);
          w.code(bins.dc[14], 1);
          for (int i = 0; i < 15; ++i) w.code(bins.dc[20 + i], 1);
        } else {
          // A zero DC difference, then "zero" for every coefficient up to 63 and beyond.
          w.code(bins.dc[12], 0);
          w.code(bins.ac[0], 0);
          for (int k = 1; k <= 63; ++k) w.code(bins.ac[3 * (k - 1) + 1], 0);
        }
        continue;
      }
      // Contexts as the default bounds give them after 10, 7 (interval one, b = 2 follows
      // the corrupt block and is never decoded) and 21, -6 (interval two).
      const int context = b == 4 ? 12 : b == 5 ? 16 : 0;
      code_sequential_block(w, bins, context, diffs[b], {{1, b + 1}});
    }
    data = join({data, w.finish()});
    const DecodeOutcome out =
        decode_file(arithmetic_file(0xC9, blocks, join({dri(interval), sos({{1, 0x00}}), data})));
    ASSERT_EQ(out.fatal, -1);
    // The data of the interval that was not read is skipped on the way to the marker, which
    // may add the marker reader's warning 116.
    const std::vector<int> codes = out.warning_codes();
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(codes[0], msg_warn_arith_bad_code);
    for (size_t i = 1; i < codes.size(); ++i) EXPECT_EQ(codes[i], msg_warn_extraneous_data);

    EXPECT_EQ(dc_of(out, 0), 10);
    if (fault == Fault::dc_magnitude_overflow) {
      EXPECT_EQ(out.components[0][1], Block{});
    }
    EXPECT_EQ(out.components[0][2], Block{}) << "the rest of the interval stays untouched";
    int dc = 0;
    for (int b = interval; b < blocks; ++b) {
      dc += diffs[b];
      EXPECT_EQ(dc_of(out, b), dc) << "block " << b;
      EXPECT_EQ(out.components[0][b][1], b + 1) << "block " << b;
    }
  }
}

// A sequential scan always decodes coefficients 0 to 63; Se = 5 earns warning 122, Se = 100
// passes silently.
TEST(ArithmeticDecoder, SequentialScansDecodeWholeBlocksWhateverSe) {
  struct Case {
    uint8_t se;
    int warnings_122;
  };
  for (const Case& test : {Case{100, 0}, Case{5, 1}, Case{63, 0}}) {
    SCOPED_TRACE(static_cast<int>(test.se));
    ReferenceArithmeticWriter w;
    Bins bins;
    code_sequential_block(w, bins, 0, -300, {{1, -1}, {40, 900}, {63, 5}});
    const DecodeOutcome out =
        decode_file(arithmetic_file(0xC9, 1, join({sos({{1, 0x00}}, 0, test.se), w.finish()})));
    ASSERT_EQ(out.fatal, -1);
    EXPECT_EQ(out.warnings.size(), static_cast<size_t>(test.warnings_122));
    if (test.warnings_122 != 0) {
      EXPECT_EQ(out.warnings[0].code, msg_warn_not_sequential);
    }
    Block expected{};
    expected[0] = -300;
    expected[natural_order[1]] = -1;
    expected[natural_order[40]] = 900;
    expected[63] = 5;
    EXPECT_EQ(out.components.at(0).at(0), expected);
  }
}

// Refinement bits are coded at the fixed probability one half: a bin that adapted would read
// long runs of equal bits differently.
TEST(ArithmeticDecoder, DcRefinementBitsUseTheFixedHalfProbability) {
  constexpr int blocks = 64;
  ReferenceArithmeticWriter first;
  Bins bins;
  for (int b = 0; b < blocks; ++b) code_dc(first, bins, 0, 0);  // DC first, Al = 1: all zero
  ReferenceArithmeticWriter refine;
  std::vector<int> bits;
  uint8_t fixed = fixed_state;
  for (int b = 0; b < blocks; ++b) {
    const int bit = b < 24 ? 1 : b < 40 ? 0 : (b % 3 == 0);
    bits.push_back(bit);
    refine.code(fixed, bit);
  }
  EXPECT_EQ(fixed, fixed_state);
  const Bytes file = arithmetic_file(
      0xCA, blocks,
      join({sos({{1, 0x00}}, 0, 0, 0x01), first.finish(), sos({{1, 0x00}}, 0, 0, 0x10), refine.finish()}));
  const DecodeOutcome out = decode_file(file);
  ASSERT_EQ(out.fatal, -1);
  EXPECT_TRUE(out.warnings.empty());
  for (int b = 0; b < blocks; ++b) EXPECT_EQ(dc_of(out, b), bits[b]) << "block " << b;
}

// The progressive rules of the Huffman decoder hold: a bad band is fatal message 16.
TEST(ArithmeticDecoder, InvalidProgressiveParametersAreFatal) {
  const DecodeOutcome out =
      decode_file(arithmetic_file(0xCA, 1, join({sos({{1, 0x00}}, 0, 1, 0), Bytes{0}})));
  EXPECT_EQ(out.fatal, msg_bad_progression);
}

// Damaged arithmetic files never crash or hang the reader: every prefix, and every byte of
// the entropy-coded data flipped, ends in warnings or a clean fatal message.
TEST(ArithmeticDecoder, TruncatedOrDamagedFilesEndCleanly) {
  for (const char* name : {"conformance/extended_arithmetic/32x32x8_restarts.jpg",
                           "conformance/progressive_arithmetic/32x32x8_grayscale_successive.jpg",
                           "conformance/progressive_arithmetic/32x32x8_ycbcr_2x2_1x1_1x1_interleaved.jpg"}) {
    SCOPED_TRACE(name);
    const Bytes file = read_file(data_path(name));
    for (size_t length = 0; length < file.size(); ++length) {
      const ReadResult result =
          read_coefficient_image(Bytes(file.begin(), file.begin() + static_cast<long>(length)));
      if (result.ok) {
        EXPECT_GT(result.image.warnings, 0) << length;
      }
    }
    for (size_t i = file.size() / 3; i < file.size(); i += 3) {
      Bytes damaged = file;
      damaged[i] = static_cast<uint8_t>(damaged[i] ^ 0x5A);
      read_coefficient_image(damaged);
    }
  }
}

// Entropy-coded noise, stuffed, and an RSTn marker after each of `intervals` stretches.
Bytes noise_data(size_t bytes, uint32_t seed, int intervals = 1) {
  std::mt19937 rng(seed);
  Bytes out;
  for (int i = 0; i < intervals; ++i) {
    if (i != 0) out = join({out, marker(static_cast<uint8_t>(0xD0 + (i - 1) % 8))});
    for (size_t n = 0; n < bytes; ++n) {
      const auto byte = static_cast<uint8_t>(rng());
      out.push_back(byte);
      if (byte == 0xFF) out.push_back(0);
    }
  }
  return out;
}

// Scans whose few bytes of noise run out early, so that most of each decodes zero fill and
// repeats: filling the repeats gives the same coefficients and messages as decoding them.
TEST(ArithmeticDecoder, TheZeroFilledTailOfAScanDecodesTheSameWhenFilled) {
  const FrameComponent gray = {1, 0x11, 0};
  const Bytes colour_frame = sof(0xC9, 512, 512, {{1, 0x22, 0}, {2, 0x11, 0}, {3, 0x11, 0}});
  const Bytes colour_scan = sos({{1, 0x00}, {2, 0x11}, {3, 0x11}});
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    Bytes progressive = join({sof(0xCA, 1024, 1024, {gray}), sos({{1, 0x00}}, 0, 0), noise_data(30, seed)});
    // The last refines a band through the non-zero history the first scans left.
    const uint8_t bands[][3] = {{1, 63, 0}, {1, 5, 1}, {6, 63, 0}, {1, 63, 0}, {1, 5, 0x10}};
    for (const auto& band : bands) {
      progressive =
          join({progressive, sos({{1, 0x00}}, band[0], band[1], band[2]), noise_data(20, seed + band[1])});
    }
    const std::vector<Bytes> files = {
        join({soi(), dqt(0), sof(0xC9, 1024, 1024, {gray}), sos({{1, 0x00}}), noise_data(40, seed), eoi()}),
        join({soi(), dqt(0), colour_frame, colour_scan, noise_data(6, seed), eoi()}),
        join({soi(), dqt(0), progressive, eoi()}),
        join({soi(), dqt(0), dri(1500), sof(0xCA, 1024, 1024, {gray}), sos({{1, 0x00}}, 1, 63),
              noise_data(10, seed, 3), eoi()}),
    };
    for (size_t i = 0; i < files.size(); ++i) {
      const DecodeOutcome filled = decode_file(files[i], true);
      const DecodeOutcome decoded = decode_file(files[i], false);
      EXPECT_EQ(filled.fatal, -1) << "file " << i;
      EXPECT_TRUE(filled == decoded) << "file " << i;
    }
  }
}

}  // namespace
}  // namespace plorvex::test
