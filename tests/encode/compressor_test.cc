/*
 * Tests the compressor on whole files and on the step that copies a frame's parameters from a
 * decompressor. The round trips pass the coefficient arrays from read_coefficients to
 * write_coefficients under various settings and let is_lossless_rewrite compare the output with
 * the input. The CopyParametersTest cases use a Decompressor filled in by hand, with no file
 * behind it, so that single fields can be put wrong and the resulting message code checked.
 */
#include "codec/encode/compressor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "codec/decode/decompressor.h"
#include "codec/decode/source_manager.h"
#include "codec/encode/compression_params.h"
#include "codec/encode/destination.h"
#include "support/rewrite_checks.h"
#include "support/test_files.h"
#include "transform/critical_parameters.h"

namespace plorvex {
namespace {

using Settings = std::function<void(Compressor&)>;

// Rewrites a file through the compressor alone: read every coefficient, copy the frame,
// apply the settings, write into memory.
std::vector<uint8_t> transcode(const std::vector<uint8_t>& input, const Settings& settings,
                               bool tuned_defaults = false) {
  ErrorManager read_errors;
  ErrorManager write_errors;
  init_error_manager(&read_errors);
  init_error_manager(&write_errors);
  Decompressor d;
  d.error_manager = &read_errors;
  create_decompressor(d);
  // Released also when the compressor stops with an error.
  struct Release {
    Decompressor& d;
    ~Release() { destroy_codec(d); }
  } release{d};
  use_memory_source(d, input.data(), input.size());
  read_header(d);
  VirtualBlockArray** arrays = read_coefficients(d);

  Compressor c;
  c.error_manager = &write_errors;
  create_compressor(c);
  // Set before the frame is copied, while the caller's settings run after it.
  c.params.tuned_defaults = tuned_defaults;
  copy_critical_parameters(d, c);
  // Applied after the copy, so that the copy cannot overwrite what a setting changes, and before
  // writing starts.
  settings(c);
  uint8_t* buffer = nullptr;
  uint32_t size = 0;
  // The null buffer makes the destination allocate one. If the settings have installed a
  // destination of their own, buffer and size stay null and 0 and the result is an empty vector.
  if (c.destination == nullptr) use_memory_destination(c, &buffer, &size);
  write_coefficients(c, arrays);
  finish_compress(c);
  // The buffer may have been replaced while it grew, so address and size are read only after
  // finish_compress has settled them. From then on the buffer is the caller's to free.
  std::vector<uint8_t> output(buffer, buffer + size);
  std::free(buffer);
  destroy_codec(c);
  // Comes last, once the compressor is done with the coefficient arrays obtained from d.
  finish_decompress(d);
  return output;
}

TEST(CompressorRoundTrip, SequentialRewritesKeepEveryCoefficient) {
  struct Setting {
    const char* name;
    Settings apply;
  };
  // The settings combine fixed or optimized Huffman tables with restarts. An interval of 1 starts
  // DC prediction afresh at every MCU, the most frequent restart possible.
  const std::vector<Setting> settings = {
      {"standard tables", [](Compressor&) {}},
      {"optimized tables", [](Compressor& c) { c.params.optimize_huffman = true; }},
      {"restart interval 1", [](Compressor& c) { c.params.restart_mcus = 1; }},
      {"optimized, restart interval 1",
       [](Compressor& c) {
         c.params.optimize_huffman = true;
         c.params.restart_mcus = 1;
       }},
      {"restart every MCU row, optimized",
       [](Compressor& c) {
         c.params.optimize_huffman = true;
         c.params.restart_rows = 1;
       }},
  };
  // None of the settings installs a scan script. The progressive file is included so that
  // coefficients gathered over several scans are rewritten too.
  const std::vector<std::string> files = {
      "conformance/baseline/32x32x8_ycbcr_2x2_2x1_1x2_interleaved.jpg",
      "conformance/baseline/32x32x8_cmyk.jpg",
      "conformance/progressive_huffman/32x32x8_grayscale_successive.jpg",
      "generated/44x20x8_ycbcr_422_interleaved.jpg",  // dummy blocks at the right edge
      "samples/rocket-640x427-baseline-444-icc.jpg",
  };
  for (const std::string& file : files) {
    const std::vector<uint8_t> input = test::read_file(test::data_path(file));
    for (const Setting& setting : settings) {
      SCOPED_TRACE(file + ": " + setting.name);
      const std::vector<uint8_t> output = transcode(input, setting.apply);
      EXPECT_TRUE(test::is_lossless_rewrite(input, output));
    }
  }
}

// Progressive output with a fixed script and with the scan search, on 4:2:0 and on 4:2:2
// with dummy blocks at the right edge.
TEST(CompressorRoundTrip, ProgressiveAndSearchedRewritesKeepEveryCoefficient) {
  for (const char* file : {"conformance/baseline/32x32x8_ycbcr_2x2_1x1_1x1_interleaved.jpg",
                           "generated/44x20x8_ycbcr_422_interleaved.jpg"}) {
    SCOPED_TRACE(file);
    const std::vector<uint8_t> input = test::read_file(test::data_path(file));
    const std::vector<uint8_t> fixed = transcode(input, [](Compressor& c) {
      // Scan optimization is on by default, so it has to be turned off before simple_progression
      // for the script to be used as it stands.
      c.params.scan_optimization = false;
      simple_progression(c);
    });
    EXPECT_TRUE(test::is_lossless_rewrite(input, fixed));
    // The same call to simple_progression, but with tuned defaults and scan optimization left on,
    // which brings in the search.
    const std::vector<uint8_t> searched = transcode(
        input, [](Compressor& c) { simple_progression(c); }, true);
    EXPECT_TRUE(test::is_lossless_rewrite(input, searched));
  }
}

// A hand-made source frame for copy_critical_parameters.
class CopyParametersTest : public ::testing::Test {
 protected:
  // Also used to start afresh within a test.
  void SetUp() override {
    // On the first call c_ is merely constructed; later it may hold what a failed copy left
    // behind. Either way it is released before it is created again.
    destroy_codec(c_);
    init_error_manager(&err_);
    c_.error_manager = &err_;
    create_compressor(c_);
    d_ = Decompressor{};
    d_.width = 17;
    d_.height = 17;
    d_.component_count = 3;
    d_.color_space = ColorSpace::ycbcr;
    d_.precision = 8;
    d_.components = components_;
    // Components 1 to 3 are laid out as 4:2:0: the first is sampled 2 by 2 with table 0, the
    // others 1 by 1 with table 1.
    for (int i = 0; i < 3; ++i) {
      components_[i] = ComponentInfo{};
      components_[i].id = i + 1;
      components_[i].h_sampling = components_[i].v_sampling = i == 0 ? 2 : 1;
      components_[i].quant_table_no = i == 0 ? 0 : 1;
    }
    for (int n = 0; n < 2; ++n) {
      // Table 0 holds 1 to 64 and table 1 holds 101 to 164, so a value tells both its table and
      // its position.
      for (int k = 0; k < 64; ++k) tables_[n].values[k] = static_cast<uint16_t>(n * 100 + k + 1);
      d_.quant_tables[n] = &tables_[n];
    }
  }
  void TearDown() override { destroy_codec(c_); }

  // Gives the message code the copy threw, or -1 if it returned normally. After an error c_ may be
  // half filled, so the tests call SetUp before they try again.
  int copy_code() {
    try {
      copy_critical_parameters(d_, c_);
    } catch (const CodecError& e) {
      return e.code();
    }
    return -1;
  }

  ErrorManager err_;
  Compressor c_;
  // Only points into components_ and tables_, which the fixture owns. Tests therefore alter the
  // source frame through those arrays, and TearDown has just c_ to release.
  Decompressor d_;
  ComponentInfo components_[max_components];
  QuantTable tables_[3] = {};
};

TEST_F(CopyParametersTest, CopiesFrameAndTables) {
  ASSERT_EQ(copy_code(), -1);
  EXPECT_EQ(c_.component_count, 3);
  EXPECT_EQ(c_.components[0].h_sampling, 2);
  EXPECT_EQ(c_.components[2].id, 3);
  EXPECT_EQ(c_.components[2].quant_table_no, 1);
  EXPECT_EQ(c_.quant_tables[1]->values[63], 164);
  EXPECT_FALSE(c_.quant_tables[1]->sent);
  EXPECT_EQ(c_.width, 17u);
}

TEST_F(CopyParametersTest, MissingQuantTableStopsWith52) {
  // Number 2 is a valid slot with no table in it, while 4 below lies past the last slot, 3. Both
  // must give the same message.
  components_[2].quant_table_no = 2;
  EXPECT_EQ(copy_code(), msg_no_quant_table);
  SetUp();
  components_[1].quant_table_no = 4;
  EXPECT_EQ(copy_code(), msg_no_quant_table);
}

// Blocks quantized with a table that was redefined later under the same number.
TEST_F(CopyParametersTest, RedefinedQuantTableStopsWith44) {
  // An equal copy at another address is accepted: the values are compared, not the pointers.
  tables_[2] = tables_[1];
  components_[1].quant_table = &tables_[2];
  EXPECT_EQ(copy_code(), -1);
  SetUp();
  tables_[2] = tables_[1];
  // One differing entry, 112 instead of 111, is enough to refuse the copy.
  tables_[2].values[10] += 1;
  components_[2].quant_table = &tables_[2];
  EXPECT_EQ(copy_code(), msg_mismatched_quant_table);
}

TEST_F(CopyParametersTest, ComponentCountOutOfRangeStopsWith26) {
  // The unknown space takes the component count as it stands, whereas YCbCr would set 3 by itself.
  // Both 11 and 0 lie just outside the valid range.
  d_.color_space = ColorSpace::unknown;
  d_.component_count = 11;
  EXPECT_EQ(copy_code(), msg_component_count);
  SetUp();
  d_.color_space = ColorSpace::unknown;
  d_.component_count = 0;
  EXPECT_EQ(copy_code(), msg_component_count);
}

TEST_F(CopyParametersTest, JfifVersionAndDensity) {
  d_.jfif_seen = true;
  // A major version other than 1 is not carried over, but units and density still are.
  d_.jfif.major = 2;
  d_.jfif.minor = 0;
  d_.jfif.units = 1;
  d_.jfif.x_density = 300;
  d_.jfif.y_density = 72;
  ASSERT_EQ(copy_code(), -1);
  EXPECT_EQ(c_.jfif.major, 1);  // written as 1.01
  EXPECT_EQ(c_.jfif.minor, 1);
  EXPECT_EQ(c_.jfif.units, 1);
  EXPECT_EQ(c_.jfif.x_density, 300);
  EXPECT_EQ(c_.jfif.y_density, 72);

  SetUp();
  d_.jfif_seen = true;
  d_.jfif.major = 1;
  // With major version 1 the minor version is kept, so this file stays 1.02.
  d_.jfif.minor = 2;
  ASSERT_EQ(copy_code(), -1);
  EXPECT_EQ(c_.jfif.minor, 2);
}

TEST_F(CopyParametersTest, OperationsOutOfStateStopWith20) {
  try {
    // The compressor has only been created and no writing has begun, so there is nothing to
    // finish. The marker below is refused for the same reason.
    finish_compress(c_);
    FAIL();
  } catch (const CodecError& e) {
    EXPECT_EQ(e.code(), msg_bad_state);
  }
  SetUp();
  try {
    write_marker(c_, 0xFE, nullptr, 0);
    FAIL();
  } catch (const CodecError& e) {
    EXPECT_EQ(e.code(), msg_bad_state);
  }
}

}  // namespace
}  // namespace plorvex
