/*
 * Checks how a transform is planned: how crop text is parsed, which output size and iMCU offset
 * follow from it, when workspace arrays are needed and which requests are refused. The tests call
 * the transform functions directly on a fixture and never its plan method, so the coefficient
 * arrays stay unrealized and only the planning results are compared. Crop tests first parse the
 * text into a TransformInfo, then pass that to request_transform_workspace, which applies it to
 * the image size.
 */
#include <gtest/gtest.h>

#include <string>

#include "transform/transform.h"
#include "transform_fixture.h"

namespace plorvex::test {
namespace {

TEST(ParseCropSpec, AcceptsEveryOptionalPart) {
  struct Row {
    const char* text;
    bool ok;
    uint32_t w = 0, h = 0, x = 0, y = 0;
    CropValueState ws = CropValueState::unset, hs = CropValueState::unset, xs = CropValueState::unset,
                   ys = CropValueState::unset;
  };
  // The overlong numbers would look plausible if they wrapped: 4294967312 is 2^32 + 16 and would
  // turn into 16, and 18446744073709551632 is 2^64 + 16, which would do the same even in 64-bit
  // arithmetic. The zero-padded 16 shows that the value is limited, not the digit count.
  const Row rows[] = {
      {"100x50", true, 100, 50, 0, 0, CropValueState::set, CropValueState::set, CropValueState::unset,
       CropValueState::unset},
      {"x50", true, 0, 50, 0, 0, CropValueState::unset, CropValueState::set, CropValueState::unset,
       CropValueState::unset},
      {"+8+8", true, 0, 0, 8, 8, CropValueState::unset, CropValueState::unset, CropValueState::set,
       CropValueState::set},
      {"100", true, 100, 0, 0, 0, CropValueState::set, CropValueState::unset, CropValueState::unset,
       CropValueState::unset},
      {"100fx50f-0-0", true, 100, 50, 0, 0, CropValueState::forced, CropValueState::forced,
       CropValueState::from_far_edge, CropValueState::from_far_edge},
      {"10X20+3-4", true, 10, 20, 3, 4, CropValueState::set, CropValueState::set, CropValueState::set,
       CropValueState::from_far_edge},
      {"", true, 0, 0, 0, 0, CropValueState::unset, CropValueState::unset, CropValueState::unset,
       CropValueState::unset},
      {"-5", true, 0, 0, 5, 0, CropValueState::unset, CropValueState::unset, CropValueState::from_far_edge,
       CropValueState::unset},
      {"x", false},
      {"10x", false},
      {"10+", false},
      {"10x10+5+", false},
      {"10y", false},
      // Numbers up to 2^32 - 1 are taken; longer ones are refused, not wrapped.
      {"4294967295x00000000000000000016+4294967295-1", true, 4294967295u, 16, 4294967295u, 1,
       CropValueState::set, CropValueState::set, CropValueState::set, CropValueState::from_far_edge},
      {"4294967312x4294967312+0+0", false},
      {"16x4294967296", false},
      {"16x16+4294967296+0", false},
      {"16x16+0-18446744073709551632", false},
  };
  for (const Row& row : rows) {
    TransformInfo info;
    SCOPED_TRACE(row.text);
    ASSERT_EQ(row.ok, parse_crop_spec(info, row.text));
    // A refused text must also leave crop off, so that half-parsed values are not applied.
    EXPECT_EQ(row.ok, info.crop);
    if (!row.ok) continue;
    // A number is compared only if its part was given; for an absent part the state alone matters.
    if (row.ws != CropValueState::unset) {
      EXPECT_EQ(row.w, info.crop_width);
    }
    if (row.hs != CropValueState::unset) {
      EXPECT_EQ(row.h, info.crop_height);
    }
    if (row.xs != CropValueState::unset) {
      EXPECT_EQ(row.x, info.crop_x_offset);
    }
    if (row.ys != CropValueState::unset) {
      EXPECT_EQ(row.y, info.crop_y_offset);
    }
    EXPECT_EQ(row.ws, info.crop_width_set);
    EXPECT_EQ(row.hs, info.crop_height_set);
    EXPECT_EQ(row.xs, info.crop_x_offset_set);
    EXPECT_EQ(row.ys, info.crop_y_offset_set);
  }
}

// The 2x2 first component makes an iMCU 16 by 16 pixels, the unit behind the sums in the tests
// below.
const std::vector<Sampling> yuv420 = {{2, 2}, {1, 1}, {1, 1}};

TEST(RequestTransformWorkspace, PerfectChecksTheWholeSourceImage) {
  TransformFixture f(100, 100, yuv420);
  TransformInfo info;
  info.perfect = true;
  // 100 is 6 * 16 + 4, so both sides end in a partial iMCU. Rotation would move one of those edges
  // to the left, where a partial iMCU cannot stand; transposing keeps them at the right and
  // bottom, so it stays perfect.
  info.transform = TransformCode::rotate_90;
  EXPECT_FALSE(request_transform_workspace(f.d, info));
  info.transform = TransformCode::transpose;
  EXPECT_TRUE(request_transform_workspace(f.d, info));
}

TEST(RequestTransformWorkspace, CropGrowsToTheImcuBoundaryUnlessForced) {
  struct Row {
    const char* spec;
    uint32_t width, height, x_imcus, y_imcus;
  };
  // In the first row, offset 20 falls in iMCU 1, which starts at 16, so the 4 extra pixels make 50
  // into 54. The forced size stays 50 while the offset is still rounded down. For 30x30-0-0 the
  // offset is 100 - 30 = 70, giving iMCU 4 and size 36.
  const Row rows[] = {
      {"50x50+20+20", 54, 54, 1, 1},
      {"50fx50f+20+20", 50, 50, 1, 1},
      {"30x30-0-0", 30 + (100 - 30) % 16, 30 + (100 - 30) % 16, (100 - 30) / 16, (100 - 30) / 16},
      // Each offset from the far edge counts along its own side: rows 76 to 91 here.
      {"16x16+0-8", 16, 16 + 76 % 16, 0, 76 / 16},
      // The offset is rounded down to the iMCU, the width grown to keep the asked area.
      {"8x8+12+0", 8 + 12, 8, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.spec);
    TransformFixture f(100, 100, yuv420);
    TransformInfo info;
    ASSERT_TRUE(parse_crop_spec(info, row.spec));
    ASSERT_TRUE(request_transform_workspace(f.d, info));
    EXPECT_EQ(row.width, info.output_width);
    EXPECT_EQ(row.height, info.output_height);
    EXPECT_EQ(row.x_imcus, info.x_crop_imcus);
    EXPECT_EQ(row.y_imcus, info.y_crop_imcus);
  }
}

TEST(RequestTransformWorkspace, CropOutsideTheImageIsRefused) {
  // These all parse, because the image size is not known until the workspace request. The last one
  // fails on the sum: 50 + 60 passes 100, though each number fits by itself.
  for (const char* spec : {"+100+0", "10x10+0+100", "101x10", "0x10", "60x10+50+0"}) {
    SCOPED_TRACE(spec);
    TransformFixture f(100, 100, yuv420);
    TransformInfo info;
    ASSERT_TRUE(parse_crop_spec(info, spec));
    try {
      request_transform_workspace(f.d, info);
      ADD_FAILURE() << "crop accepted";
    } catch (const CodecError& e) {
      EXPECT_EQ(msg_bad_crop_spec, e.code());
    }
  }
}

TEST(RequestTransformWorkspace, TrimDropsThePartialImcuRow) {
  TransformFixture f(120, 100, yuv420);
  TransformInfo info;
  // The source's bottom edge becomes the left edge, so the height of 100 is trimmed to 96 and
  // becomes the output width. The width of 120 also ends in a partial iMCU, but that lands at the
  // bottom and is kept.
  info.transform = TransformCode::rotate_90;
  info.trim = true;
  ASSERT_TRUE(request_transform_workspace(f.d, info));
  EXPECT_EQ(96u, info.output_width);
  EXPECT_EQ(120u, info.output_height);
}

TEST(RequestTransformWorkspace, InPlaceFlipNeedsNoArraysWithoutVerticalCrop) {
  {
    TransformFixture f(64, 64, yuv420);
    TransformInfo info;
    info.transform = TransformCode::flip_horizontal;
    ASSERT_TRUE(request_transform_workspace(f.d, info));
    EXPECT_EQ(nullptr, info.workspace_arrays);
  }
  {
    TransformFixture f(64, 64, yuv420);
    TransformInfo info;
    info.transform = TransformCode::flip_horizontal;
    // An offset of 16 skips one whole iMCU row, so output rows no longer line up with source rows
    // and the flip needs separate arrays.
    ASSERT_TRUE(parse_crop_spec(info, "+0+16"));
    ASSERT_TRUE(request_transform_workspace(f.d, info));
    EXPECT_NE(nullptr, info.workspace_arrays);
  }
}

TEST(AdjustTransformParameters, GrayscaleOfCmykIsRefused) {
  TransformFixture f(16, 16, {{1, 1}, {1, 1}, {1, 1}, {1, 1}});
  // The fixture marks four components as unknown, so CMYK is set by hand.
  f.d.color_space = ColorSpace::cmyk;
  TransformInfo info;
  info.force_grayscale = true;
  // The workspace request accepts this combination; the refusal comes later, from
  // adjust_transform_parameters, which compares against the compressor fields filled in below.
  ASSERT_TRUE(request_transform_workspace(f.d, info));
  f.c.component_count = 4;
  f.c.color_space = ColorSpace::cmyk;
  f.c.components = pool_array<ComponentInfo>(f.c, pool_permanent, max_components);
  try {
    adjust_transform_parameters(f.d, f.c, f.source.data(), info);
    ADD_FAILURE() << "grayscale of CMYK accepted";
  } catch (const CodecError& e) {
    EXPECT_EQ(msg_conversion_not_supported, e.code());
  }
}

}  // namespace
}  // namespace plorvex::test
