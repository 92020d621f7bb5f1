// The end-to-end checks must be able to fail: each is shown a pair of files that differ
// in exactly what it guards.

#include <gtest/gtest.h>

#include "support/coefficient_reader.h"
#include "support/rewrite_checks.h"
#include "support/test_files.h"

namespace plorvex::test {
namespace {

std::vector<uint8_t> conformance(const char* name) {
  return read_file(data_path(std::string("conformance/") + name));
}

TEST(HarnessSelfCheck, DetectsDifferentTablesCoefficientsAndPixels) {
  // Same frame, other quantization tables.
  EXPECT_FALSE(is_lossless_rewrite(conformance("baseline/32x32x8_grayscale.jpg"),
                                   conformance("baseline/32x32x8_grayscale_quantization.jpg")));
  // Same frame and tables, other coefficients and pixels.
  EXPECT_FALSE(is_lossless_rewrite(conformance("baseline/8x8x8_grayscale_black.jpg"),
                                   conformance("baseline/8x8x8_grayscale_white.jpg")));
  EXPECT_FALSE(same_pixels(conformance("baseline/8x8x8_grayscale_black.jpg"),
                           conformance("baseline/8x8x8_grayscale_white.jpg")));
  // Other sampling factors.
  EXPECT_FALSE(is_lossless_rewrite(conformance("baseline/32x32x8_ycbcr.jpg"),
                                   conformance("baseline/32x32x8_ycbcr_2x2_1x1_1x1.jpg")));
  // The same image in another coding process passes.
  EXPECT_TRUE(is_lossless_rewrite(conformance("baseline/32x32x8_ycbcr.jpg"),
                                  conformance("progressive_huffman/32x32x8_ycbcr.jpg")));
}

TEST(HarnessSelfCheck, OneChangedCoefficientIsNamed) {
  const ReadResult read = read_coefficient_image(conformance("baseline/32x32x8_ycbcr_2x2_1x1_1x1.jpg"));
  ASSERT_TRUE(read.ok) << read.error_text;
  CoefficientImage changed = read.image;
  changed.components[2].blocks[3][17] += 1;
  const ::testing::AssertionResult result = same_coefficients(read.image, changed);
  EXPECT_FALSE(result);
  EXPECT_NE(std::string(result.message()).find("component 2, block row 1 column 1"), std::string::npos)
      << result.message();
}

}  // namespace
}  // namespace plorvex::test
