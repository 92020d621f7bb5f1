// The arithmetic encoder: driven directly against a plain model of the T.81 coder with the
// decisions each rule promises, and through the tool against an independent encoder's files
// and our own reader.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "codec/common/codec_common.h"
#include "codec/common/error_manager.h"
#include "codec/common/records.h"
#include "codec/encode/compressor.h"
#include "codec/encode/destination.h"
#include "codec/encode/entropy_encoder.h"
#include "decode/arithmetic_test_coder.h"
#include "decode/decoder_fixture.h"
#include "support/codec_errors.h"
#include "support/coefficient_reader.h"
#include "support/jpeg_segments.h"
#include "support/rewrite_checks.h"
#include "support/test_destinations.h"
#include "support/test_files.h"
#include "support/tool_runner.h"

namespace plorvex::test {
namespace {

using Bytes = std::vector<uint8_t>;

// Zigzag position -> value pairs make a block.
CoefBlock block_of(int dc, const std::vector<std::pair<int, int>>& ac = {}) {
  CoefBlock block{};
  block[0] = static_cast<int16_t>(dc);
  for (const auto& [k, value] : ac) block[natural_order[k]] = static_cast<int16_t>(value);
  return block;
}

// One grayscale component, one block per MCU, default conditioning (L = 0, U = 1, Kx = 5).
class ArithmeticEncoderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    init_error_manager(&errors_);
    c_.error_manager = &errors_;
    init_memory_manager(c_);
    c_.state = GlobalState::encoder_writing_coefficients;
    c_.destination = &destination_;
    destination_.reset();
    component_ = pool_array<ComponentInfo>(c_, pool_permanent, 1);
    c_.layout.scan_component_count = 1;
    c_.layout.scan_components[0] = component_;
    c_.layout.mcu_total_blocks = 1;
    c_.layout.mcu_block_owner[0] = 0;
    c_.Se = 63;
    for (int t = 0; t < 16; ++t) {
      c_.conditioning.dc_lower[t] = 0;
      c_.conditioning.dc_upper[t] = 1;
      c_.conditioning.ac_split[t] = 5;
    }
    encoder_ = create_arithmetic_encoder(c_);
  }
  void TearDown() override {
    if (c_.state != GlobalState::destroyed) destroy_codec(c_);
  }

  // One scan over the blocks, one block per MCU.
  Bytes encode(const std::vector<CoefBlock>& blocks) {
    encoder_->start_pass(c_, false);
    for (const CoefBlock& block : blocks) {
      const CoefBlock* mcu[1] = {&block};
      encoder_->encode_mcu(c_, mcu);
    }
    encoder_->finish_pass(c_);
    return destination_.written();
  }

  template <class F>
  int fatal_code(F f) {
    return test::fatal_code([&] { f(); });
  }

  ErrorManager errors_;
  Compressor c_;
  test::SmallBufferDestination destination_{7};
  ComponentInfo* component_ = nullptr;
  EntropyEncoder* encoder_ = nullptr;
};

// The DC rules with the default bounds: 0 codes one decision and gives context 0; +1 gives 4,
// -1 gives 8, +2 keeps the small context, magnitudes of 3 and more go to 12 or 16, and only a
// zero difference returns to 0. Bins are reused, so a wrong context changes the bytes.
TEST_F(ArithmeticEncoderTest, DcDifferencesFollowTheirContexts) {
  struct Step {
    int diff;
    int next_context;
  };
  const std::vector<Step> steps = {{0, 0},  {1, 4},  {-1, 8},    {2, 4},     {3, 12},  {-3, 16}, {0, 0},
                                   {1, 4},  {5, 12}, {-200, 16}, {1000, 12}, {-2, 8},  {2, 4},   {0, 0},
                                   {-1, 8}, {-1, 8}, {4, 12},    {0, 0},     {-4, 16}, {1, 4}};
  std::vector<CoefBlock> blocks;
  ReferenceArithmeticWriter w;
  Bins bins;
  int dc = 0;
  int context = 0;
  for (const Step& step : steps) {
    dc += step.diff;
    blocks.push_back(block_of(dc));
    code_sequential_block(w, bins, context, step.diff, {});  // one end-of-block decision in bin 0
    context = step.next_context;
  }
  EXPECT_EQ(encode(blocks), w.finish());
}

// AC coefficients: runs of zeros, every magnitude class up to the largest, both category
// areas (Kx), and no end-of-block decision after a non-zero coefficient 63.
TEST_F(ArithmeticEncoderTest, AcCoefficientsMatchTheContextModel) {
  const std::vector<std::vector<std::pair<int, int>>> block_values = {
      {},
      {{63, 1}},
      {{1, 1}, {2, -2}, {3, 3}, {4, -4}, {5, 5}, {6, -6}, {7, 1023}},
      {{1, -32768}, {2, 32767}, {20, 17}, {62, -1}, {63, 2}},
      {{5, 40}, {6, -40}, {30, 100}},
      {{2, 1}},
  };
  for (const int kx : {5, 1, 63}) {
    SCOPED_TRACE(kx);
    c_.conditioning.ac_split[0] = static_cast<uint8_t>(kx);
    destination_.bytes.clear();
    destination_.reset();
    std::vector<CoefBlock> blocks;
    ReferenceArithmeticWriter w;
    Bins bins;
    for (int repeat = 0; repeat < 3; ++repeat) {
      for (const auto& values : block_values) {
        blocks.push_back(block_of(0, values));
        code_sequential_block(w, bins, 0, 0, values, kx);
      }
    }
    EXPECT_EQ(encode(blocks), w.finish());
  }
}

// Long scans of random blocks: the bytes go out in groups and through a fast path, and the
// carries into earlier bytes, the runs of 0xFF and the zero bytes that this data produces in
// quantity must all come out exactly as the plain coder writes them, through a buffer far
// smaller than a group.
TEST_F(ArithmeticEncoderTest, LongRandomScansMatchThePlainCoder) {
  std::mt19937 random(20261224);
  for (int scan = 0; scan < 4; ++scan) {
    SCOPED_TRACE(scan);
    destination_.bytes.clear();
    destination_.reset();
    std::vector<CoefBlock> blocks;
    ReferenceArithmeticWriter w;
    Bins bins;
    int dc = 0;
    int context = 0;
    for (int i = 0; i < 3000; ++i) {
      // Differences and values from tiny to large, runs of zeros from none to the whole band.
      const int spread = 1 << std::uniform_int_distribution<int>(0, 11)(random);
      const int diff = std::uniform_int_distribution<int>(-spread, spread)(random);
      std::vector<std::pair<int, int>> ac;
      const int density = std::uniform_int_distribution<int>(0, 4)(random);
      for (int k = 1; k <= 63; ++k) {
        if (std::uniform_int_distribution<int>(0, 15)(random) >= density * (64 - k) / 16) continue;
        int value = std::uniform_int_distribution<int>(1, spread)(random);
        if (random() & 1) value = -value;
        ac.emplace_back(k, value);
      }
      dc += diff;
      blocks.push_back(block_of(dc, ac));
      code_sequential_block(w, bins, context, diff, ac);
      const int magnitude = diff < 0 ? -diff : diff;
      context = magnitude == 0 ? 0 : magnitude <= 2 ? (diff > 0 ? 4 : 8) : (diff > 0 ? 12 : 16);
    }
    EXPECT_EQ(encode(blocks), w.finish());
  }
}

// Before every restart marker the segment is terminated; after it the coder, the statistics
// and the DC context and predictor start afresh. The fixed bin has nothing to reset.
TEST_F(ArithmeticEncoderTest, RestartMarkersTerminateAndResetEverything) {
  c_.params.restart_mcus = 2;
  const int dcs[] = {7, -30, 12, 12, 500};
  std::vector<CoefBlock> blocks;
  Bytes expected;
  ReferenceArithmeticWriter w;
  Bins bins;
  int last = 0;
  int context = 0;
  for (int i = 0; i < 5; ++i) {
    if (i > 0 && i % 2 == 0) {
      const Bytes segment = w.finish();
      expected.insert(expected.end(), segment.begin(), segment.end());
      expected.insert(expected.end(), {0xFF, static_cast<uint8_t>(0xD0 + i / 2 - 1)});
      bins.reset();
      last = 0;
      context = 0;
    }
    blocks.push_back(block_of(dcs[i], {{1, i + 1}}));
    const int diff = dcs[i] - last;
    code_sequential_block(w, bins, context, diff, {{1, i + 1}});
    const int magnitude = diff < 0 ? -diff : diff;
    context = magnitude == 0 ? 0 : magnitude <= 2 ? (diff > 0 ? 4 : 8) : (diff > 0 ? 12 : 16);
    last = dcs[i];
  }
  const Bytes segment = w.finish();
  expected.insert(expected.end(), segment.begin(), segment.end());
  EXPECT_EQ(encode(blocks), expected);
}

// Termination writes only the bytes the decoder needs: zero bytes at the end of a segment are
// left out (the decoder reads zeros after the marker anyway).
TEST_F(ArithmeticEncoderTest, TerminationDropsTrailingZeroBytes) {
  int cases_with_dropped_zeros = 0;
  for (int dc = -40; dc <= 40; ++dc) {
    for (int ac = 0; ac <= 3; ++ac) {
      destination_.bytes.clear();
      destination_.reset();
      std::vector<std::pair<int, int>> values;
      if (ac != 0) values.push_back({ac * 7, ac % 2 != 0 ? ac : -ac});
      ReferenceArithmeticWriter w;
      Bins bins;
      code_sequential_block(w, bins, 0, dc, values);
      ReferenceArithmeticWriter unpruned;
      Bins unpruned_bins;
      code_sequential_block(unpruned, unpruned_bins, 0, dc, values);
      const Bytes full = unpruned.finish(true);
      const Bytes expected = w.finish();
      const Bytes actual = encode({block_of(dc, values)});
      ASSERT_EQ(actual, expected) << "dc " << dc << " ac " << ac;
      // The only zero byte that may end a segment is the one stuffed after 0xFF.
      if (!actual.empty() && actual.back() == 0) {
        ASSERT_TRUE(actual.size() >= 2 && actual[actual.size() - 2] == 0xFF);
      }
      cases_with_dropped_zeros += full.size() > expected.size();
    }
  }
  EXPECT_GT(cases_with_dropped_zeros, 0);
}

// DC values are kept modulo 65536 by the decoder, so even the largest jumps between 16-bit
// values are coded as differences it accepts (a raw difference of 65535 would need a
// magnitude category the decoder takes for corrupt data).
TEST_F(ArithmeticEncoderTest, ExtremeDcJumpsReadBackExactly) {
  const int dcs[] = {-32768, 32767, -32768, 0, 32767, -1, -32768, -32768, 16384, -16385};
  std::vector<CoefBlock> blocks;
  for (int dc : dcs) blocks.push_back(block_of(dc, {{1, dc == 0 ? 1 : -dc / 2}}));
  const Bytes data = encode(blocks);
  const int count = static_cast<int>(blocks.size());
  const Bytes file = join({soi(), dqt(0), sof(0xC9, 8 * static_cast<uint32_t>(count), 8, {{1, 0x11, 0}}),
                           sos({{1, 0x00}}), data, eoi()});
  const ReadResult read = read_coefficient_image(file);
  ASSERT_TRUE(read.ok) << read.error_text;
  EXPECT_EQ(read.image.warnings, 0);
  ASSERT_EQ(read.image.components.at(0).blocks.size(), blocks.size());
  for (int b = 0; b < count; ++b) {
    for (int i = 0; i < 64; ++i)
      EXPECT_EQ(read.image.components[0].blocks[b][i], blocks[b][i]) << b << " " << i;
  }
}

// The coder adapts as it goes and has no statistics pass: asking for one stops at once.
TEST_F(ArithmeticEncoderTest, GatheringPassIsRefusedBeforeAnythingIsWritten) {
  EXPECT_EQ(fatal_code([&] { encoder_->start_pass(c_, true); }), msg_feature_omitted);
  EXPECT_TRUE(destination_.bytes.empty());
  EXPECT_EQ(destination_.free_bytes, 7u);
}

// Table numbers select statistics areas 0 to 15; others stop with message 125.
TEST_F(ArithmeticEncoderTest, TableNumbersOutsideTheSixteenAreasAreFatal) {
  component_->ac_table_no = 16;
  EXPECT_EQ(fatal_code([&] { encoder_->start_pass(c_, false); }), msg_no_arith_table);
}

// A DC refinement scan codes bit Al of each DC value at the fixed probability and needs no
// statistics area.
TEST_F(ArithmeticEncoderTest, DcRefinementUsesOnlyTheFixedBin) {
  c_.progressive = true;
  c_.Ss = 0;
  c_.Se = 0;
  c_.Ah = 2;
  c_.Al = 1;
  component_->dc_table_no = 99;  // would be fatal if an area were set up
  std::vector<CoefBlock> blocks;
  ReferenceArithmeticWriter w;
  uint8_t fixed = fixed_state;
  for (int i = 0; i < 50; ++i) {
    const int dc = (i * 37 % 23) - 11;
    blocks.push_back(block_of(dc));
    w.code(fixed, (dc >> 1) & 1);
  }
  EXPECT_EQ(encode(blocks), w.finish());
}

// --- Through the tool ----------------------------------------------------------------------

std::string base_name(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The entropy-coded data of every scan, restart markers included.
std::vector<Bytes> entropy_segments(const Bytes& file) {
  std::vector<Bytes> out;
  size_t i = 2;
  while (i + 4 <= file.size() && file[i] == 0xFF && file[i + 1] != 0xD9) {
    const uint8_t code = file[i + 1];
    i += 2 + (size_t{file[i + 2]} << 8 | file[i + 3]);
    if (code != 0xDA) continue;
    const size_t start = i;
    while (i + 1 < file.size() &&
           !(file[i] == 0xFF && file[i + 1] != 0 && (file[i + 1] < 0xD0 || file[i + 1] > 0xD7))) {
      ++i;
    }
    out.emplace_back(file.begin() + static_cast<long>(start), file.begin() + static_cast<long>(i));
  }
  return out;
}

// A scan script reproducing the scans of a file, and its restart switch if it has one.
std::vector<std::string> same_layout_switches(const Bytes& file, const TempDir& dir) {
  std::vector<int> ids;
  for (const Segment& segment : list_segments(file)) {
    if (segment.marker >= 0xC0 && segment.marker <= 0xCF && segment.marker != 0xC4 &&
        segment.marker != 0xCC) {
      for (size_t i = 6; i + 3 <= segment.payload.size(); i += 3) ids.push_back(segment.payload[i]);
    }
  }
  std::string script;
  uint32_t restart = 0;
  for (const ScanHeader& scan : list_scans(file)) {
    for (int id : scan.component_ids) {
      for (size_t index = 0; index < ids.size(); ++index) {
        if (ids[index] == id) script += std::to_string(index) + " ";
      }
    }
    script += ": " + std::to_string(scan.Ss) + " " + std::to_string(scan.Se) + " " + std::to_string(scan.Ah) +
              " " + std::to_string(scan.Al) + ";\n";
    restart = scan.restart_interval;
  }
  const std::string path = dir.file("scans.txt");
  write_file(path, Bytes(script.begin(), script.end()));
  std::vector<std::string> switches = {"-scans", path};
  if (restart != 0) switches.insert(switches.end(), {"-restart", std::to_string(restart) + "B"});
  return switches;
}

// Rewriting the Huffman twin of each arithmetic conformance file with the same scans gives
// exactly the independent encoder's entropy-coded data. Its interleaved YCbCr files let all
// components share table 0, where the standard defaults give chroma tables 1.
TEST(ArithmeticEncoderFiles, SameScansGiveTheIndependentEncodersBytes) {
  const TempDir dir;
  int compared = 0;
  for (const auto& [arithmetic, huffman] :
       {std::pair{"conformance/extended_arithmetic", "conformance/baseline"},
        std::pair{"conformance/progressive_arithmetic", "conformance/progressive_huffman"}}) {
    for (const std::string& path : rewritable_jpeg_files({arithmetic})) {
      const std::string name = base_name(path);
      if (name.find("_conditioning_") != std::string::npos) continue;
      if (name.find("ycbcr") != std::string::npos && name.find("_interleaved") != std::string::npos) continue;
      const Bytes expected = read_file(data_path(path));
      std::vector<std::string> arguments = {"-revert", "-arithmetic"};
      for (const std::string& s : same_layout_switches(expected, dir)) arguments.push_back(s);
      arguments.push_back(data_path(std::string(huffman) + "/" + name));
      const ToolRun run = run_quelvix(arguments);
      ASSERT_EQ(run.exit_status, 0) << name << ": " << run.errors;
      EXPECT_EQ(entropy_segments(run.output), entropy_segments(expected)) << path;
      ++compared;
    }
  }
  EXPECT_GT(compared, 60);
}

// Every Huffman conformance file rewritten as arithmetic, sequential or progressive, with or
// without restart markers, reads back to exactly its coefficients.
TEST(ArithmeticEncoderFiles, RewritesKeepEveryCoefficient) {
  const std::vector<std::vector<std::string>> switch_sets = {
      {"-revert", "-arithmetic"},
      {"-revert", "-arithmetic", "-progressive"},
      {"-revert", "-arithmetic", "-restart", "1"},
      {"-revert", "-arithmetic", "-progressive", "-restart", "1"},
  };
  int compared = 0;
  for (const char* folder : {"conformance/baseline", "conformance/progressive_huffman", "generated"}) {
    for (const std::string& path : rewritable_jpeg_files({folder})) {
      const ReadResult input = read_coefficient_image(read_file(data_path(path)));
      ASSERT_TRUE(input.ok) << path;
      for (const auto& switches : switch_sets) {
        std::vector<std::string> arguments = switches;
        arguments.push_back(data_path(path));
        const ToolRun run = run_quelvix(arguments);
        ASSERT_EQ(run.exit_status, 0) << path << ": " << run.errors;
        const ReadResult output = read_coefficient_image(run.output);
        ASSERT_TRUE(output.ok) << path << ": " << output.error_text;
        EXPECT_TRUE(output.image.arithmetic);
        EXPECT_EQ(output.image.progressive, switches.size() > 2 && switches[2] == "-progressive") << path;
        EXPECT_EQ(output.image.warnings, 0) << path;
        EXPECT_TRUE(same_coefficients(input.image, output.image)) << path << " with " << switches.back();
        ++compared;
      }
    }
  }
  EXPECT_GT(compared, 200);
}

// Arithmetic input rewritten with Huffman coding: the independent decoder (which reads no
// arithmetic coding) sees the pixels of the Huffman twin.
TEST(ArithmeticEncoderFiles, ArithmeticFilesRewrittenAsHuffmanShowTheTwinsPixels) {
  int compared = 0;
  for (const auto& [arithmetic, huffman] :
       {std::pair{"conformance/extended_arithmetic", "conformance/baseline"},
        std::pair{"conformance/progressive_arithmetic", "conformance/progressive_huffman"}}) {
    for (const std::string& path : rewritable_jpeg_files({arithmetic})) {
      const std::string name = base_name(path);
      const std::string twin = name.find("_conditioning_") != std::string::npos
                                   ? "conformance/baseline/32x32x8_grayscale.jpg"
                                   : std::string(huffman) + "/" + name;
      const ToolRun run = run_quelvix({"-revert", data_path(path)});
      ASSERT_EQ(run.exit_status, 0) << path << ": " << run.errors;
      EXPECT_EQ(run.errors, "");
      EXPECT_TRUE(same_pixels(read_file(data_path(twin)), run.output)) << path;
      const ReadResult output = read_coefficient_image(run.output);
      ASSERT_TRUE(output.ok) << path;
      EXPECT_FALSE(output.image.arithmetic);
      EXPECT_TRUE(same_coefficients(read_coefficient_image(read_file(data_path(twin))).image, output.image))
          << path;
      ++compared;
    }
  }
  EXPECT_GT(compared, 70);
}

}  // namespace
}  // namespace plorvex::test
