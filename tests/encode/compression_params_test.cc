/*
 * Checks the compressor's parameter functions: defaults, quantization and Huffman tables, the
 * choice of colour space and the errors they raise. The tests call them on the fixture's c_, which
 * SetUp gives a three-component YCbCr input, and then read the fields left in the object. Errors
 * come back as message codes through expect_fatal. A fatal error releases the object, so a test
 * that goes on after one has to call SetUp again first.
 */
#include "codec/encode/compression_params.h"

#include <gtest/gtest.h>

#include <cstring>

#include "codec/common/standard_tables.h"
#include "codec/search/scan_optimization.h"
#include "encode/bare_compressor.h"
#include "support/codec_errors.h"

namespace plorvex {
namespace {

// A compressor in its start state, built by hand so the parameter code is tested alone.
class CompressionParamsTest : public BareCompressorTest {
 protected:
  // Also starts afresh after a fatal error has released the object.
  void SetUp() override {
    BareCompressorTest::SetUp();
    c_.input_color_space = ColorSpace::ycbcr;
    c_.input_component_count = 3;
  }

  // The parameter is a plain function pointer, so only functions and captureless lambdas fit. Data
  // an operation needs besides c_ must therefore be a constant, a static or set on c_ beforehand.
  int expect_fatal(void (*operation)(Compressor&)) {
    return test::fatal_code([&] { operation(c_); });
  }
};

TEST_F(CompressionParamsTest, TunedDefaultsOnNewCompressorBuildOneEmptyScan) {
  c_.params.tuned_defaults = true;
  set_defaults(c_);
  // The script is built before the colour space, from the 0 components held before the call.
  ASSERT_EQ(c_.scan_count, 1);
  EXPECT_EQ(c_.scan_script[0].component_count, 0);
  EXPECT_TRUE(c_.params.optimize_huffman);
  EXPECT_TRUE(c_.params.scan_optimization);
  EXPECT_EQ(c_.candidate_layout.scan_count, 0);
  EXPECT_EQ(c_.component_count, 3);
  EXPECT_EQ(c_.color_space, ColorSpace::ycbcr);
}

TEST_F(CompressionParamsTest, StandardDefaults) {
  c_.params.tuned_defaults = false;
  // This value and the arithmetic flag differ from the defaults, so the checks below show that
  // set_defaults overwrites what the caller had set.
  c_.params.restart_mcus = 7;
  c_.params.arithmetic_coding = true;
  set_defaults(c_);
  EXPECT_EQ(c_.scan_count, 0);
  EXPECT_EQ(c_.scan_script, nullptr);
  EXPECT_FALSE(c_.params.optimize_huffman);
  // Scan optimization is on even without tuned defaults, unlike optimized Huffman tables.
  EXPECT_TRUE(c_.params.scan_optimization);
  EXPECT_FALSE(c_.params.arithmetic_coding);
  EXPECT_EQ(c_.precision, 8);
  EXPECT_EQ(c_.params.restart_mcus, 0u);
  EXPECT_EQ(c_.params.restart_rows, 0);
  EXPECT_EQ(c_.jfif.major, 1);
  EXPECT_EQ(c_.jfif.minor, 1);
  EXPECT_EQ(c_.jfif.units, 0);
  EXPECT_EQ(c_.jfif.x_density, 1);
  EXPECT_EQ(c_.jfif.y_density, 1);
  // The conditioning values are the JPEG standard's defaults, filled in for all 16 slots although
  // arithmetic coding is off.
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(c_.conditioning.dc_lower[i], 0);
    EXPECT_EQ(c_.conditioning.dc_upper[i], 1);
    EXPECT_EQ(c_.conditioning.ac_split[i], 5);
  }
}

TEST_F(CompressionParamsTest, DefaultTablesAreAnnexKAtHalfScale) {
  set_defaults(c_);
  // Halving rounds to nearest: K.1's 11 gives (11 * 50 + 50) / 100 = 6 and its 61 gives 31. The
  // values stand in row order, not zigzag, so these eight are the top row of the matrix.
  const uint16_t first_row[8] = {8, 6, 5, 8, 12, 20, 26, 31};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(c_.quant_tables[0]->values[i], first_row[i]) << i;
  EXPECT_EQ(c_.quant_tables[0]->values[53], 61);  // K.1's 121
  for (int i = 0; i < 64; ++i) {
    EXPECT_EQ(c_.quant_tables[0]->values[i], (luminance_quant_table[i] * 50 + 50) / 100) << i;
    EXPECT_EQ(c_.quant_tables[1]->values[i], (chrominance_quant_table[i] * 50 + 50) / 100) << i;
  }
  EXPECT_EQ(c_.quant_tables[1]->values[63], 50);  // K.2's 99
  EXPECT_EQ(c_.quant_tables[2], nullptr);
  EXPECT_EQ(c_.quant_tables[3], nullptr);

  // Both arrays go through the same order, luminance in slot 0 and chrominance in slot 1, DC
  // before AC, so that index t pairs each slot with its source.
  const StandardHuffTable* expected[4] = {&luminance_dc_table, &luminance_ac_table, &chrominance_dc_table,
                                          &chrominance_ac_table};
  const HuffTable* actual[4] = {c_.dc_huff_tables[0], c_.ac_huff_tables[0], c_.dc_huff_tables[1],
                                c_.ac_huff_tables[1]};
  for (int t = 0; t < 4; ++t) {
    ASSERT_NE(actual[t], nullptr);
    EXPECT_EQ(std::memcmp(actual[t]->counts, expected[t]->counts, 17), 0) << t;
    // Only the symbols the standard table really has are compared; the rest of the slot's symbol
    // array is not looked at here.
    EXPECT_EQ(std::memcmp(actual[t]->symbols, expected[t]->symbols, expected[t]->symbol_count), 0) << t;
    EXPECT_FALSE(actual[t]->sent);
  }
  EXPECT_EQ(c_.dc_huff_tables[2], nullptr);
}

TEST_F(CompressionParamsTest, ScaledQuantTableClampsToOneAnd255) {
  uint16_t basic[64];
  // At scale 5 entry i comes to i * 5, so entry 51 gives exactly 255 and the entries from 52 up
  // have to be clamped. Entry 0 must rise to 1, because a quantizer of 0 cannot be divided by.
  for (int i = 0; i < 64; ++i) basic[i] = static_cast<uint16_t>(i * 100);
  set_scaled_quant_table(c_, 2, basic, 5);
  QuantTable* table = c_.quant_tables[2];
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->values[0], 1);     // 0 -> 0 -> 1
  EXPECT_EQ(table->values[1], 5);     // (500 + 50) / 100
  EXPECT_EQ(table->values[63], 255);  // 315 -> 255
  // The flag is raised by hand so that the second call can be seen to clear it: a table with new
  // values has to count as unsent again.
  table->sent = true;
  set_scaled_quant_table(c_, 2, basic, 100);
  EXPECT_EQ(c_.quant_tables[2], table);  // the slot's table is reused
  EXPECT_FALSE(table->sent);
  EXPECT_EQ(table->values[2], 200);
}

TEST_F(CompressionParamsTest, InstallHuffTableKeepsAnOccupiedSlot) {
  set_defaults(c_);
  HuffTable* before = c_.dc_huff_tables[0];
  // Entry n counts the codes of n bits, and entry 0 stands for no length. This is a table of two
  // one-bit codes.
  const uint8_t counts[17] = {0, 2};
  const uint8_t symbols[2] = {7, 9};
  install_huff_table(c_, &c_.dc_huff_tables[0], counts, symbols);
  EXPECT_EQ(c_.dc_huff_tables[0], before);
  EXPECT_EQ(std::memcmp(before->counts, luminance_dc_table.counts, 17), 0);

  // Slot 3 is still empty after set_defaults, so here the same table is taken. Only the two
  // counted symbols may be read from the source array, and the entries after them are zero.
  install_huff_table(c_, &c_.dc_huff_tables[3], counts, symbols);
  ASSERT_NE(c_.dc_huff_tables[3], nullptr);
  EXPECT_EQ(c_.dc_huff_tables[3]->counts[1], 2);
  EXPECT_EQ(c_.dc_huff_tables[3]->symbols[1], 9);
  EXPECT_EQ(c_.dc_huff_tables[3]->symbols[2], 0);
}

TEST_F(CompressionParamsTest, InstallHuffTableRejectsEmptyAndOversizedTables) {
  // Static, because the captureless lambdas below can use it only that way.
  static const uint8_t no_symbols[17] = {};
  static uint8_t too_many[17] = {};
  // 255 + 2 makes 257 symbols, one more than the 256 different values a byte can have. A single
  // count stops at 255, so it takes two lengths to go over.
  too_many[16] = 255;
  too_many[15] = 2;
  EXPECT_EQ(
      expect_fatal([](Compressor& c) { install_huff_table(c, &c.ac_huff_tables[2], no_symbols, nullptr); }),
      msg_bad_huff_table);
  SetUp();
  EXPECT_EQ(expect_fatal([](Compressor& c) {
              // The array is as long as the counts claim, so the source holds enough symbols and
              // only the total is wrong.
              static const uint8_t symbols[257] = {};
              install_huff_table(c, &c.ac_huff_tables[2], too_many, symbols);
            }),
            msg_bad_huff_table);
}

// What set_colorspace must produce for one colour space. Only the first count entries of each
// array are meaningful. A sampling of 0x22 means 2 by 2, and one table number serves for the
// quantization, DC and AC tables alike.
struct ColorspaceCase {
  ColorSpace space;
  bool jfif;
  bool adobe;
  int count;
  int ids[4];
  int sampling[4];  // (H << 4) + V
  int tables[4];
};

TEST_F(CompressionParamsTest, SetColorspaceComponentTables) {
  // RGB and CMYK components are identified by the ASCII codes of their letters, the others by
  // numbers from 1. In YCCK the fourth component is sampled and coded like the first, with tables
  // 0.
  const ColorspaceCase cases[] = {
      {ColorSpace::grayscale, true, false, 1, {1}, {0x11}, {0}},
      {ColorSpace::rgb, false, true, 3, {0x52, 0x47, 0x42}, {0x11, 0x11, 0x11}, {0, 0, 0}},
      {ColorSpace::ycbcr, true, false, 3, {1, 2, 3}, {0x22, 0x11, 0x11}, {0, 1, 1}},
      {ColorSpace::cmyk, false, true, 4, {0x43, 0x4D, 0x59, 0x4B}, {0x11, 0x11, 0x11, 0x11}, {0, 0, 0, 0}},
      {ColorSpace::ycck, false, true, 4, {1, 2, 3, 4}, {0x22, 0x11, 0x11, 0x22}, {0, 1, 1, 0}},
  };
  set_defaults(c_);
  for (const ColorspaceCase& k : cases) {
    // Both marker flags start as the opposite of what is expected, so a flag that set_colorspace
    // leaves alone fails the check.
    c_.emit_jfif = !k.jfif;
    c_.emit_adobe = !k.adobe;
    set_colorspace(c_, k.space);
    EXPECT_EQ(c_.color_space, k.space);
    EXPECT_EQ(c_.emit_jfif, k.jfif) << static_cast<int32_t>(k.space);
    EXPECT_EQ(c_.emit_adobe, k.adobe) << static_cast<int32_t>(k.space);
    ASSERT_EQ(c_.component_count, k.count) << static_cast<int32_t>(k.space);
    for (int i = 0; i < k.count; ++i) {
      const ComponentInfo& comp = c_.components[i];
      EXPECT_EQ(comp.id, k.ids[i]) << static_cast<int32_t>(k.space) << " " << i;
      EXPECT_EQ(comp.index, i);
      EXPECT_EQ((comp.h_sampling << 4) + comp.v_sampling, k.sampling[i])
          << static_cast<int32_t>(k.space) << " " << i;
      EXPECT_EQ(comp.quant_table_no, k.tables[i]);
      EXPECT_EQ(comp.dc_table_no, k.tables[i]);
      EXPECT_EQ(comp.ac_table_no, k.tables[i]);
    }
  }
}

TEST_F(CompressionParamsTest, UnknownColorspaceNumbersComponentsFromZero) {
  set_defaults(c_);
  // Ten is the largest count accepted; ColorspaceErrors shows 11 being refused. With the unknown
  // space this count becomes the number of components.
  c_.input_component_count = 10;
  set_colorspace(c_, ColorSpace::unknown);
  EXPECT_FALSE(c_.emit_jfif);
  EXPECT_FALSE(c_.emit_adobe);
  ASSERT_EQ(c_.component_count, 10);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(c_.components[i].id, i);
    EXPECT_EQ(c_.components[i].h_sampling, 1);
    EXPECT_EQ(c_.components[i].quant_table_no, 0);
  }
}

TEST_F(CompressionParamsTest, DefaultColorspaceFollowsInput) {
  // The two raw numbers at the end are input spaces that also lead to YCbCr, whereas 16 is refused
  // in ColorspaceErrors.
  const std::pair<ColorSpace, ColorSpace> cases[] = {{ColorSpace::grayscale, ColorSpace::grayscale},
                                                     {ColorSpace::rgb, ColorSpace::ycbcr},
                                                     {ColorSpace::ycbcr, ColorSpace::ycbcr},
                                                     {ColorSpace::cmyk, ColorSpace::cmyk},
                                                     {ColorSpace::ycck, ColorSpace::ycck},
                                                     {static_cast<ColorSpace>(6), ColorSpace::ycbcr},
                                                     {static_cast<ColorSpace>(15), ColorSpace::ycbcr}};
  for (const auto& [input, expected] : cases) {
    c_.input_color_space = input;
    set_defaults(c_);
    EXPECT_EQ(c_.color_space, expected) << static_cast<int32_t>(input);
  }
}

TEST_F(CompressionParamsTest, ColorspaceErrors) {
  EXPECT_EQ(expect_fatal([](Compressor& c) {
              c.input_color_space = static_cast<ColorSpace>(16);
              set_defaults(c);
            }),
            msg_bad_in_colorspace);
  SetUp();
  EXPECT_EQ(expect_fatal([](Compressor& c) {
              set_defaults(c);
              // The number 6 is accepted as an input space but not as the colour space of the
              // file.
              set_colorspace(c, static_cast<ColorSpace>(6));
            }),
            msg_bad_jpeg_colorspace);
  // These are the nearest counts on either side of the valid range 1 to 10.
  for (int count : {0, 11}) {
    SetUp();
    c_.input_component_count = count;
    EXPECT_EQ(expect_fatal([](Compressor& c) {
                set_defaults(c);
                set_colorspace(c, ColorSpace::unknown);
              }),
              msg_component_count);
    // The error manager belongs to the fixture, so its parameters can still be read after the
    // error: the count found, then the limit.
    EXPECT_EQ(err_.message_params.i[0], count);
    EXPECT_EQ(err_.message_params.i[1], 10);
  }
}

TEST_F(CompressionParamsTest, EveryOperationChecksTheStartState) {
  // Functions that need further arguments are wrapped in captureless lambdas so that all entries
  // share one pointer type.
  void (*operations[])(Compressor&) = {
      set_defaults,
      choose_default_colorspace,
      [](Compressor& c) { set_colorspace(c, ColorSpace::ycbcr); },
      [](Compressor& c) { set_scaled_quant_table(c, 0, luminance_quant_table, 50); },
      install_standard_huff_tables,
      simple_progression,
      [](Compressor& c) { search_progression(c); },
  };
  for (auto operation : operations) {
    // Each round ends in a fatal error, so the object has to be built anew before its state is
    // changed.
    SetUp();
    c_.state = GlobalState::encoder_writing_coefficients;
    EXPECT_EQ(expect_fatal(operation), msg_bad_state);
    EXPECT_EQ(err_.message_params.i[0], static_cast<int32_t>(GlobalState::encoder_writing_coefficients));
  }
}

}  // namespace
}  // namespace plorvex
