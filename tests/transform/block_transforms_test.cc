// The block moves checked against the pixel picture: decoding a transformed coefficient
// image with a plain inverse DCT must give the transformed picture of the source.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "transform/transform.h"
#include "transform_fixture.h"

namespace plorvex::test {
namespace {

// The decoded samples of one component, stored row by row, with width and height in samples. They
// stay doubles, so neither rounding nor clamping to 0..255 can hide a difference.
struct Plane {
  uint32_t width, height;
  std::vector<double> samples;
  // Takes the row first, the same order as PixelMap's arguments and results.
  double at(uint32_t y, uint32_t x) const { return samples[y * width + x]; }
};

// Plain floating-point inverse DCT of every block (T.81 A.3.3), without level shift.
Plane decode_plane(const std::vector<CoefBlock>& blocks, uint32_t rows, uint32_t units) {
  // rows and units count blocks, so 6 rows of 4 units give a plane 32 samples wide and 48 high.
  Plane p{units * 8, rows * 8, std::vector<double>(size_t{units} * 8 * rows * 8)};
  const double pi = std::acos(-1.0);
  for (uint32_t by = 0; by < rows; ++by) {
    for (uint32_t bx = 0; bx < units; ++bx) {
      const CoefBlock& b = blocks[by * units + bx];
      for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
          double sum = 0;
          for (int v = 0; v < 8; ++v) {
            for (int u = 0; u < 8; ++u) {
              // The zero frequency is weighted by sqrt(1/2) in each direction. Together with the
              // division by 4, a block whose only coefficient is a DC of 8 decodes to samples of
              // 1: 8 * 0.5 / 4.
              const double cu = u == 0 ? std::sqrt(0.5) : 1.0;
              const double cv = v == 0 ? std::sqrt(0.5) : 1.0;
              // Coefficients lie in natural order, with v the vertical and u the horizontal
              // frequency. They are used as stored, without dequantizing, for the source and the
              // result alike.
              sum += cu * cv * b[v * 8 + u] * std::cos((2 * x + 1) * u * pi / 16) *
                     std::cos((2 * y + 1) * v * pi / 16);
            }
          }
          p.samples[(by * 8 + y) * p.width + bx * 8 + x] = sum / 4;
        }
      }
    }
  }
  return p;
}

// Source sample for destination sample (y, x), for a source plane of sw x sh samples.
using PixelMap =
    std::function<std::pair<uint32_t, uint32_t>(uint32_t y, uint32_t x, uint32_t sw, uint32_t sh)>;

// A transform and the map that runs it backwards, from a destination sample to the source sample
// expected there.
struct Case {
  TransformCode transform;
  PixelMap source_of;
};

// sw and sh are the source's size, also where the transform swaps the sides. For rotate_90 the
// destination's top left (0, 0) takes source (sh - 1, 0), the bottom left sample, which is a
// clockwise quarter turn.
const Case cases[] = {
    {TransformCode::flip_horizontal,
     [](uint32_t y, uint32_t x, uint32_t sw, uint32_t) {
       return std::pair{y, sw - 1 - x};
     }},
    {TransformCode::flip_vertical,
     [](uint32_t y, uint32_t x, uint32_t, uint32_t sh) {
       return std::pair{sh - 1 - y, x};
     }},
    {TransformCode::transpose,
     [](uint32_t y, uint32_t x, uint32_t, uint32_t) {
       return std::pair{x, y};
     }},
    {TransformCode::transverse,
     [](uint32_t y, uint32_t x, uint32_t sw, uint32_t sh) {
       return std::pair{sh - 1 - x, sw - 1 - y};
     }},
    {TransformCode::rotate_90,
     [](uint32_t y, uint32_t x, uint32_t, uint32_t sh) {
       return std::pair{sh - 1 - x, y};
     }},
    {TransformCode::rotate_180,
     [](uint32_t y, uint32_t x, uint32_t sw, uint32_t sh) {
       return std::pair{sh - 1 - y, sw - 1 - x};
     }},
    {TransformCode::rotate_270,
     [](uint32_t y, uint32_t x, uint32_t sw, uint32_t) {
       return std::pair{x, sw - 1 - y};
     }},
};

// Compares whole planes through the map, so it suits only images made of whole iMCUs: partial edge
// blocks are not mirrored and would not match.
void expect_transformed_picture(const std::vector<Sampling>& sampling, uint32_t width, uint32_t height,
                                const Case& test_case) {
  SCOPED_TRACE(testing::Message() << "transform " << static_cast<int>(test_case.transform));
  TransformFixture f(width, height, sampling);
  TransformInfo info;
  info.transform = test_case.transform;
  f.plan(info);
  // The source is decoded before the transform runs, because a transform without workspace arrays
  // changes the source arrays in place.
  std::vector<Plane> before;
  for (int ci = 0; ci < f.d.component_count; ++ci) {
    const ComponentInfo& comp = f.d.components[ci];
    before.push_back(decode_plane(f.snapshot(f.source[ci], comp.blocks_down, comp.blocks_across),
                                  comp.blocks_down, comp.blocks_across));
  }
  execute_transform(f.d, f.c, f.source.data(), info);
  for (int ci = 0; ci < f.c.component_count; ++ci) {
    const ComponentInfo& comp = f.c.components[ci];
    const Plane after = decode_plane(f.snapshot(f.result[ci], comp.blocks_down, comp.blocks_across),
                                     comp.blocks_down, comp.blocks_across);
    const Plane& src = before[ci];
    for (uint32_t y = 0; y < after.height; ++y) {
      for (uint32_t x = 0; x < after.width; ++x) {
        const auto [sy, sx] = test_case.source_of(y, x, src.width, src.height);
        // The tolerance covers floating-point rounding, as the same terms are summed in another
        // order after a transform.
        ASSERT_NEAR(after.at(y, x), src.at(sy, sx), 1e-6) << "component " << ci << " at " << y << "," << x;
      }
    }
  }
}

// The sizes are whole iMCUs both before and after a transpose: 32x48 in 4:2:0 is 2 by 3 iMCUs of
// 16x16, and 48x16 in 4:2:2 is 3 by 2 of 16x8. Unequal sides make swapped dimensions show up.
TEST(BlockTransforms, WholeImcuImagesGiveTheTransformedPicture) {
  for (const Case& c : cases) {
    expect_transformed_picture({{2, 2}, {1, 1}, {1, 1}}, 32, 48, c);  // 4:2:0
    expect_transformed_picture({{2, 1}, {1, 1}, {1, 1}}, 48, 16, c);  // 4:2:2
    expect_transformed_picture({{1, 1}}, 24, 16, c);                  // grayscale
  }
}

// A 37-pixel-wide 1x1 image: W is 4 blocks; blocks 0..3 are mirrored (0 with 3, 1 with 2, odd
// columns negated) and the partial block 4 stays as it was.
TEST(BlockTransforms, HorizontalFlipLeavesThePartialColumnUnmirrored) {
  TransformFixture f(37, 8, {{1, 1}});
  TransformInfo info;
  info.transform = TransformCode::flip_horizontal;
  f.plan(info);
  // Without a workspace the flip works in place, which is why the result is read from f.source
  // again.
  EXPECT_EQ(nullptr, info.workspace_arrays);
  const auto before = f.snapshot(f.source[0], 1, 5);
  execute_transform(f.d, f.c, f.source.data(), info);
  const auto after = f.snapshot(f.source[0], 1, 5);
  for (int x = 0; x < 4; ++x) {
    for (int i = 0; i < 64; ++i) {
      // Mirroring a block negates the coefficients whose horizontal frequency, i % 8, is odd,
      // since their cosines change sign about the block's centre.
      const int sign = (i % 8) % 2 == 1 ? -1 : 1;
      ASSERT_EQ(sign * before[3 - x][i], after[x][i]) << "block " << x << " coefficient " << i;
    }
  }
  EXPECT_EQ(0, std::memcmp(&before[4], &after[4], sizeof(CoefBlock)));
}

// Of three blocks, 0 and 2 trade places while 1 is its own partner. It stays where it is, but its
// odd columns still have to change sign, which a loop that only swaps pairs would miss.
TEST(BlockTransforms, HorizontalFlipWithOddWidthMirrorsTheMiddleBlock) {
  TransformFixture f(24, 8, {{1, 1}});
  TransformInfo info;
  info.transform = TransformCode::flip_horizontal;
  f.plan(info);
  const auto before = f.snapshot(f.source[0], 1, 3);
  execute_transform(f.d, f.c, f.source.data(), info);
  const auto after = f.snapshot(f.source[0], 1, 3);
  for (int i = 0; i < 64; ++i) {
    ASSERT_EQ(((i % 8) % 2 == 1 ? -1 : 1) * before[1][i], after[1][i]);
  }
}

// Rotation by 180 of an image with partial iMCUs: the bottom partial row is only h-mirrored,
// the right partial column only v-mirrored, the corner copied.
TEST(BlockTransforms, Rotate180TreatsPartialEdgesAsSpecified) {
  TransformFixture f(20, 20, {{1, 1}});  // 3 x 3 blocks, W = H = 2
  TransformInfo info;
  info.transform = TransformCode::rotate_180;
  f.plan(info);
  const auto before = f.snapshot(f.source[0], 3, 3);
  execute_transform(f.d, f.c, f.source.data(), info);
  const auto after = f.snapshot(f.result[0], 3, 3);
  // Checks that destination block (y, x) is source block (sy, sx) with the signs that the given
  // mirrorings call for.
  auto expect = [&](int y, int x, int sy, int sx, bool odd_rows, bool odd_columns) {
    for (int i = 0; i < 64; ++i) {
      // Two mirrorings cancel where row and column are both odd, so the sign changes when exactly
      // one applies. With both on, i = 1 (row 0, column 1) is negated, while i = 9 (row 1, column
      // 1) keeps its sign.
      const bool flip = ((i / 8) % 2 == 1 && odd_rows) != ((i % 8) % 2 == 1 && odd_columns);
      ASSERT_EQ((flip ? -1 : 1) * before[sy * 3 + sx][i], after[y * 3 + x][i]) << y << "," << x;
    }
  };
  expect(0, 0, 1, 1, true, true);
  expect(2, 0, 2, 1, false, true);   // bottom partial row: h-mirror only
  expect(0, 2, 1, 2, true, false);   // right partial column: v-mirror only
  expect(2, 2, 2, 2, false, false);  // corner: copied
}

// The offset of 16 samples is one 2x2-sampled iMCU, so luma starts at block (2, 2) and chroma at
// block (1, 1). The output is a single iMCU: 2 by 2 luma blocks and one block for each chroma
// component.
TEST(BlockTransforms, CropCopiesFromTheImcuOrigin) {
  TransformFixture f(64, 64, {{2, 2}, {1, 1}, {1, 1}});
  TransformInfo info;
  ASSERT_TRUE(parse_crop_spec(info, "16x16+16+16"));
  f.plan(info);
  // Unlike the in-place flip, this crop has arrays of its own, so the output is read from
  // f.result.
  ASSERT_NE(nullptr, info.workspace_arrays);
  const auto luma = f.snapshot(f.source[0], 8, 8);
  const auto chroma = f.snapshot(f.source[1], 4, 4);
  execute_transform(f.d, f.c, f.source.data(), info);
  const auto luma_out = f.snapshot(f.result[0], 2, 2);
  const auto chroma_out = f.snapshot(f.result[1], 1, 1);
  EXPECT_EQ(0, std::memcmp(&luma[2 * 8 + 2], &luma_out[0], sizeof(CoefBlock)));
  // Output block 3 is row 1, column 1 of the 2 by 2 luma output, so it comes from row 3, column 3
  // of the source, which is 8 blocks wide.
  EXPECT_EQ(0, std::memcmp(&luma[3 * 8 + 3], &luma_out[3], sizeof(CoefBlock)));
  EXPECT_EQ(0, std::memcmp(&chroma[1 * 4 + 1], &chroma_out[0], sizeof(CoefBlock)));
}

}  // namespace
}  // namespace plorvex::test
