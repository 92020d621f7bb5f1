#include "metadata/exif_dimensions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace plorvex::test {
namespace {

// A big-endian TIFF block: IFD0 with one Exif IFD pointer, the Exif IFD with both pixel
// dimension tags stored as SHORT.
std::vector<uint8_t> big_endian_exif() {
  std::vector<uint8_t> t = {'M',  'M',  0, 0x2A, 0, 0, 0,    8,    0,    1,            // IFD0: one entry
                            0x87, 0x69, 0, 4,    0, 0, 0,    1,    0,    0,    0, 26,  // Exif IFD at 26
                            0,    0,    0, 0,                                          // next IFD
                            0,    2,  // Exif IFD: two entries
                            0xA0, 0x02, 0, 3,    0, 0, 0,    1,    0x01, 0x40, 0, 0,  0xA0, 0x03,
                            0,    3,    0, 0,    0, 1, 0x00, 0xF0, 0,    0,    0, 0,  0,    0};
  return t;
}

TEST(AdjustExifDimensions, RewritesBothTagsAsLong) {
  auto tiff = big_endian_exif();
  adjust_exif_dimensions(tiff.data(), static_cast<uint32_t>(tiff.size()), 240, 320);
  const uint8_t x_entry[12] = {0xA0, 0x02, 0, 4, 0, 0, 0, 1, 0, 0, 0, 240};
  const uint8_t y_entry[12] = {0xA0, 0x03, 0, 4, 0, 0, 0, 1, 0, 0, 0x01, 0x40};
  EXPECT_EQ(0, std::memcmp(tiff.data() + 28, x_entry, 12));
  EXPECT_EQ(0, std::memcmp(tiff.data() + 40, y_entry, 12));
}

TEST(AdjustExifDimensions, StopsAtTheFirstInconsistency) {
  auto tiff = big_endian_exif();
  tiff[21] = 200;  // Exif IFD pointer beyond the data
  const auto before = tiff;
  adjust_exif_dimensions(tiff.data(), static_cast<uint32_t>(tiff.size()), 1, 1);
  EXPECT_EQ(before, tiff);
  for (uint32_t length = 0; length < before.size(); ++length) {
    auto cut = big_endian_exif();
    adjust_exif_dimensions(cut.data(), length, 1, 1);  // must never touch bytes past length
    EXPECT_TRUE(std::equal(cut.begin() + length, cut.end(), big_endian_exif().begin() + length));
  }
}

}  // namespace
}  // namespace plorvex::test
