/*
 * Checks the block geometry that the decoder derives from frame and scan headers, and the errors
 * raised for headers it cannot accept. The tests build small streams with known sampling factors,
 * call read_header for the figures of the frame, then read_coefficients for array sizes and the
 * figures of a scan. Scan geometry is shared state that is set up anew for each scan, so after a
 * file with several scans it describes the last one.
 */
#include "codec/decode/input_controller.h"

#include <gtest/gtest.h>

#include "codec/decode/coefficient_controller.h"
#include "decode/decoder_fixture.h"

namespace plorvex::test {
namespace {

TEST(InputController, GrayscaleGeometry) {
  // 16x16 samples at 1x1 sampling make 2x2 blocks, hence the four coded blocks.
  DecoderFixture f(
      join({soi(), dqt(0), sof(0xC0, 16, 16, {{1, 0x11, 0}}), sos({{1, 0}}), zero_blocks(4), eoi()}));
  read_header(f.d);
  EXPECT_EQ(f.d.layout.imcu_rows, 2u);
  EXPECT_EQ(f.d.components[0].blocks_across, 2u);
  // The single scan holds the only component of the frame, so no further scan is expected.
  EXPECT_FALSE(f.d.input_controller->multiple_scans);
  VirtualBlockArray* array = read_coefficients(f.d)[0];
  EXPECT_EQ(array->units_per_row, 2u);
  EXPECT_EQ(array->rows_in_array, 2u);
  EXPECT_EQ(array->max_access, 1u);
  EXPECT_EQ(f.errors.num_warnings, 0);
}

// 17x17 samples, luminance 2x2 and two chrominance components 1x1.
const Bytes frame_420 = sof(0xC0, 17, 17, {{1, 0x22, 0}, {2, 0x11, 0}, {3, 0x11, 0}});

TEST(InputController, InterleavedScanGeometry) {
  // An MCU covers 16x16 samples, so 17x17 takes 2x2 MCUs, each with 4 + 1 + 1 = 6 blocks.
  DecoderFixture f(
      join({soi(), dqt(0), frame_420, sos({{1, 0}, {2, 0}, {3, 0}}), zero_blocks(4 * 6), eoi()}));
  read_header(f.d);
  // References, not copies: the scan fields read through y further down are filled in only by
  // read_coefficients.
  const ComponentInfo& y = f.d.components[0];
  const ComponentInfo& cb = f.d.components[1];
  EXPECT_EQ(y.blocks_across, 3u);
  EXPECT_EQ(y.blocks_down, 3u);
  EXPECT_EQ(y.sampled_width, 17u);
  EXPECT_EQ(cb.blocks_across, 2u);
  // Half of 17 rounded up is 9 samples, and those need two blocks.
  EXPECT_EQ(cb.sampled_width, 9u);
  EXPECT_EQ(f.d.layout.imcu_rows, 2u);
  EXPECT_EQ(f.d.layout.max_h_sampling, 2);

  VirtualBlockArray** arrays = read_coefficients(f.d);
  EXPECT_EQ(f.errors.num_warnings, 0);
  EXPECT_EQ(arrays[0]->units_per_row, 4u);  // room for the dummy blocks of the edge MCUs
  EXPECT_EQ(arrays[0]->rows_in_array, 4u);
  EXPECT_EQ(arrays[1]->units_per_row, 2u);
  EXPECT_EQ(f.d.layout.mcus_per_row, 2u);
  EXPECT_EQ(f.d.layout.mcu_total_blocks, 6);
  // Of the 3 real luminance blocks in a row the first MCU takes 2, which leaves 1 in the last.
  EXPECT_EQ(y.edge_blocks_across, 1);
  EXPECT_EQ(y.mcu_block_count, 4);
  EXPECT_EQ((std::vector<int32_t>(f.d.layout.mcu_block_owner, f.d.layout.mcu_block_owner + 6)),
            (std::vector<int32_t>{0, 0, 0, 0, 1, 2}));
}

TEST(InputController, NonInterleavedScansAreReadOneByOne) {
  // Chrominance first, so that the luminance scan's geometry is the last one set up.
  DecoderFixture f(join({soi(), dqt(0), frame_420, sos({{2, 0}}), zero_blocks(4), sos({{3, 0}}),
                         zero_blocks(4), sos({{1, 0}}), zero_blocks(9), eoi()}));
  read_header(f.d);
  EXPECT_TRUE(f.d.input_controller->multiple_scans);
  read_coefficients(f.d);
  EXPECT_EQ(f.errors.num_warnings, 0);
  // A component alone in its scan has one block per MCU and no dummy blocks. Luminance is
  // therefore 3 MCUs wide, not 2, and codes 3x3 = 9 blocks, not the 16 of the interleaved case.
  EXPECT_EQ(f.d.layout.mcus_per_row, 3u);
  EXPECT_EQ(f.d.components[0].edge_blocks_down, 1);
  EXPECT_EQ(f.d.components[0].mcu_blocks_across, 1);
}

// The sampling factors 3x4 are legal by themselves; it is the sum 12 + 1 + 1 = 14 that exceeds the
// 10 blocks an MCU may hold. A second SOS is refused when the first scan already covered every
// component.
TEST(InputController, ScanSetupErrors) {
  const struct {
    const char* name;
    Bytes file;
    int code;
  } cases[] = {
      {"second_scan_in_single_scan_file",
       join({soi(), dqt(0), sof(0xC0, 8, 8, {{1, 0x11, 0}}), sos({{1, 0}}), zero_blocks(1), sos({{1, 0}}),
             zero_blocks(1), eoi()}),
       msg_eoi_expected},
      {"fourteen_blocks_per_mcu",
       join({soi(), dqt(0), sof(0xC0, 8, 8, {{1, 0x34, 0}, {2, 0x11, 0}, {3, 0x11, 0}}),
             sos({{1, 0}, {2, 0}, {3, 0}}), eoi()}),
       msg_bad_mcu_size},
      {"undefined_quant_table",
       join({soi(), dqt(0), sof(0xC0, 8, 8, {{1, 0x11, 1}}), sos({{1, 0}}), zero_blocks(1), eoi()}),
       msg_no_quant_table},
      {"quant_table_number_4",
       join({soi(), dqt(0), sof(0xC0, 8, 8, {{1, 0x11, 4}}), sos({{1, 0}}), zero_blocks(1), eoi()}),
       msg_no_quant_table},
  };
  for (const auto& c : cases) {
    DecoderFixture f(c.file);
    // Both calls run inside the lambda, so a case passes whichever of them raises the error.
    EXPECT_EQ(f.fatal_code([&] {
      read_header(f.d);
      read_coefficients(f.d);
    }),
              c.code)
        << c.name;
  }
}

TEST(InputController, FrameSetupErrors) {
  // Frame payload written by hand: precision 8, height 8, width 8, then the component count,
  // followed by three bytes for each component.
  Bytes eleven = {8, 0, 8, 0, 8, 11};
  for (uint8_t id = 1; id <= 11; ++id) eleven.insert(eleven.end(), {id, 0x11, 0});
  const struct {
    const char* name;
    Bytes frame;
    int code;
    // The message's first parameter, or -1 where it is not compared. For the size errors it is the
    // limit 65500, not the offending dimension.
    int param;
  } cases[] = {
      {"eleven_components", segment(0xC0, eleven), msg_component_count, 11},
      {"too_wide", sof(0xC0, 65501, 8, {{1, 0x11, 0}}), msg_image_too_big, 65500},
      {"too_high", sof(0xC0, 8, 65535, {{1, 0x11, 0}}), msg_image_too_big, 65500},
      {"twelve_bit", sof(0xC1, 8, 8, {{1, 0x11, 0}}, 12), msg_bad_precision, 12},
      {"sampling_0", sof(0xC0, 8, 8, {{1, 0x10, 0}}), msg_bad_sampling, -1},
      {"sampling_5", sof(0xC0, 8, 8, {{1, 0x51, 0}}), msg_bad_sampling, -1},
  };
  for (const auto& c : cases) {
    DecoderFixture f(join({soi(), dqt(0), c.frame, sos({{1, 0}})}));
    EXPECT_EQ(f.fatal_code([&] { read_header(f.d); }), c.code) << c.name;
    if (c.param >= 0) {
      EXPECT_EQ(f.errors.message_params.i[0], c.param) << c.name;
    }
  }
}

TEST(InputController, LargestDimensionIsAccepted) {
  DecoderFixture f(join({soi(), dqt(0), sof(0xC0, 65500, 8, {{1, 0x11, 0}}), sos({{1, 0}})}));
  EXPECT_EQ(read_header(f.d), InputStatus::reached_sos);
  // 65500 / 8 = 8187.5, rounded up to count the partial block.
  EXPECT_EQ(f.d.components[0].blocks_across, 8188u);
}

TEST(InputController, ComponentsKeepTheQuantTableOfTheirFirstScan) {
  // Both components name table 0, which is redefined between their scans with 100 in place of 1.
  // If a component merely pointed at the table slot, the first one would read 100 at the end.
  DecoderFixture f(join({soi(), dqt(0, 1), sof(0xC0, 8, 8, {{1, 0x11, 0}, {2, 0x11, 0}}), sos({{1, 0}}),
                         zero_blocks(1), dqt(0, 100), sos({{2, 0}}), zero_blocks(1), eoi()}));
  read_header(f.d);
  read_coefficients(f.d);
  EXPECT_EQ(f.errors.num_warnings, 0);
  ASSERT_NE(f.d.components[0].quant_table, nullptr);
  ASSERT_NE(f.d.components[1].quant_table, nullptr);
  EXPECT_EQ(f.d.components[0].quant_table->values[0], 1);
  EXPECT_EQ(f.d.components[1].quant_table->values[0], 100);
  EXPECT_EQ(f.d.quant_tables[0]->values[0], 100);
}

}  // namespace
}  // namespace plorvex::test
