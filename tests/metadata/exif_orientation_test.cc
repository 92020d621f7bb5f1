// The Exif side of -autorotate: reading the Orientation tag, and the Exif made to match the
// upright picture, also when its thumbnail cannot be turned or the structure is damaged.

#include "metadata/exif_orientation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/thumbnail_turn.h"
#include "plorvex/rewrite.h"
#include "support/test_files.h"

namespace plorvex {
namespace {

std::vector<uint8_t> fixture(const std::string& name) {
  return test::read_file(test::data_path("orientation/" + name));
}

// The fixtures put their Exif APP1 right after SOI.
std::vector<uint8_t> exif_payload(const std::vector<uint8_t>& jpeg) {
  const size_t length = (size_t{jpeg[4]} << 8) | jpeg[5];
  return {jpeg.begin() + 6, jpeg.begin() + 4 + static_cast<ptrdiff_t>(length)};
}

uint32_t read32(const std::vector<uint8_t>& p, size_t at, bool big_endian) {
  return big_endian ? (uint32_t{p[at]} << 24) | (p[at + 1] << 16) | (p[at + 2] << 8) | p[at + 3]
                    : (uint32_t{p[at + 3]} << 24) | (p[at + 2] << 16) | (p[at + 1] << 8) | p[at];
}

// The fixtures' layout: TIFF at 6, IFD0 at TIFF offset 8 with two entries, so its link to
// IFD1 is at TIFF offset 8 + 2 + 24.
constexpr size_t ifd1_link = 6 + 8 + 2 + 24;

TEST(ExifOrientation, ReadsEveryValueInBothByteOrders) {
  for (int orientation = 1; orientation <= 8; ++orientation) {
    for (const char* order : {"ii", "mm"}) {
      const std::vector<uint8_t> jpeg =
          fixture("o" + std::to_string(orientation) + "_" + order + "_thumb.jpg");
      EXPECT_EQ(read_exif_orientation(jpeg.data(), jpeg.size()), orientation) << order;
    }
  }
  const std::vector<uint8_t> plain = test::read_file(test::data_path("generated/44x20x8_ycbcr_422.jpg"));
  EXPECT_EQ(read_exif_orientation(plain.data(), plain.size()), 1);
}

TEST(ExifOrientation, TurnsTheThumbnailOrLeavesItOut) {
  for (const bool big_endian : {false, true}) {
    SCOPED_TRACE(big_endian);
    const std::vector<uint8_t> payload =
        exif_payload(fixture(std::string("o6_") + (big_endian ? "mm" : "ii") + "_thumb.jpg"));
    const std::vector<uint8_t> upright =
        upright_exif(payload.data(), payload.size(), thumbnail_turn(Transform::rotate_90, false, 0));
    ASSERT_NE(read32(upright, ifd1_link, big_endian), 0u);  // the thumbnail stays, turned
    EXPECT_NE(upright, payload);

    // A thumbnail that is not a JPEG file cannot be turned: IFD1 and its bytes go.
    std::vector<uint8_t> broken = payload;
    const size_t thumbnail_at = broken.size() - 523;  // the fixture's thumbnail is its tail
    ASSERT_EQ(broken[thumbnail_at], 0xFF);
    broken[thumbnail_at + 1] = 0x00;
    const std::vector<uint8_t> without =
        upright_exif(broken.data(), broken.size(), thumbnail_turn(Transform::rotate_90, false, 0));
    EXPECT_EQ(read32(without, ifd1_link, big_endian), 0u);
    EXPECT_EQ(without.size(), thumbnail_at);
  }
}

// The thumbnail's length entry keeps its type: a SHORT one (as some cameras write it) holds
// the turned thumbnail's length in its first two bytes, like the LONG one in its four.
TEST(ExifOrientation, ThumbnailLengthKeepsItsType) {
  constexpr size_t length_entry = 6 + 68 + 2 + 2 * 12;  // IFD1 at TIFF offset 68, third entry
  for (const bool big_endian : {false, true}) {
    for (const bool as_short : {false, true}) {
      SCOPED_TRACE(std::string(big_endian ? "MM" : "II") + (as_short ? " SHORT" : " LONG"));
      std::vector<uint8_t> payload =
          exif_payload(fixture(std::string("o6_") + (big_endian ? "mm" : "ii") + "_thumb.jpg"));
      const size_t thumbnail_at = payload.size() - 523;
      ASSERT_EQ(read32(payload, length_entry + 8, big_endian), 523u);
      if (as_short) {
        const uint8_t type[2] = {uint8_t(big_endian ? 0 : 3), uint8_t(big_endian ? 3 : 0)};
        const uint8_t value[4] = {uint8_t(big_endian ? 523 >> 8 : 523 & 0xFF),
                                  uint8_t(big_endian ? 523 & 0xFF : 523 >> 8), 0, 0};
        std::copy(type, type + 2, payload.begin() + length_entry + 2);
        std::copy(value, value + 4, payload.begin() + length_entry + 8);
      }
      const std::vector<uint8_t> upright =
          upright_exif(payload.data(), payload.size(), thumbnail_turn(Transform::rotate_90, false, 0));
      ASSERT_NE(read32(upright, ifd1_link, big_endian), 0u);
      ASSERT_GT(upright.size(), thumbnail_at);
      const uint32_t turned_size = static_cast<uint32_t>(upright.size() - thumbnail_at);
      EXPECT_EQ(upright[thumbnail_at], 0xFF);
      EXPECT_EQ(upright[thumbnail_at + 1], 0xD8);
      const uint32_t field = read32(upright, length_entry + 8, big_endian);
      EXPECT_EQ(as_short ? (big_endian ? field >> 16 : field & 0xFFFF) : field, turned_size);
      EXPECT_EQ(std::vector<uint8_t>(upright.begin() + length_entry + 2, upright.begin() + length_entry + 4),
                std::vector<uint8_t>(payload.begin() + length_entry + 2, payload.begin() + length_entry + 4));
    }
  }
}

// The fixtures' Orientation entry: the first of IFD0 (TIFF offset 10), its type at +2 and its
// value at +8.
constexpr size_t orientation_entry = 6 + 10;

unsigned read16(const std::vector<uint8_t>& p, size_t at, bool big_endian) {
  return big_endian ? (p[at] << 8) | p[at + 1] : p[at] | (p[at + 1] << 8);
}

// The tag as LONG or SHORT, in either byte order, is set to 1 in its own type and order.
TEST(ExifOrientation, TagIsWrittenInItsOwnTypeAndByteOrder) {
  for (const bool big_endian : {false, true}) {
    for (const bool as_long : {false, true}) {
      SCOPED_TRACE(std::string(big_endian ? "MM" : "II") + (as_long ? " LONG" : " SHORT"));
      std::vector<uint8_t> payload =
          exif_payload(fixture(std::string("o6_") + (big_endian ? "mm" : "ii") + ".jpg"));
      if (as_long) {
        const uint8_t type_long[2] = {big_endian ? uint8_t{0} : uint8_t{4},
                                      big_endian ? uint8_t{4} : uint8_t{0}};
        payload[orientation_entry + 2] = type_long[0];
        payload[orientation_entry + 3] = type_long[1];
        const std::vector<uint8_t> six =
            big_endian ? std::vector<uint8_t>{0, 0, 0, 6} : std::vector<uint8_t>{6, 0, 0, 0};
        std::copy(six.begin(), six.end(), payload.begin() + orientation_entry + 8);
      }
      const std::vector<uint8_t> upright =
          upright_exif(payload.data(), payload.size(), thumbnail_turn(Transform::rotate_90, false, 0));
      EXPECT_EQ(read16(upright, orientation_entry + 2, big_endian), as_long ? 4u : 3u);
      if (as_long) {
        EXPECT_EQ(read32(upright, orientation_entry + 8, big_endian), 1u);
      } else {
        EXPECT_EQ(read16(upright, orientation_entry + 8, big_endian), 1u);
      }
    }
  }
}

// The turned thumbnail is coded as tightly as it can be and carries no JFIF marker, so it
// takes no more room than the original and stays, for every orientation.
TEST(ExifOrientation, TurnedThumbnailFitsWhereTheOriginalWas) {
  for (int orientation = 2; orientation <= 8; ++orientation) {
    for (const bool big_endian : {false, true}) {
      SCOPED_TRACE(std::to_string(orientation) + (big_endian ? " MM" : " II"));
      const std::vector<uint8_t> payload = exif_payload(
          fixture("o" + std::to_string(orientation) + (big_endian ? "_mm" : "_ii") + "_thumb.jpg"));
      const Transform turns[] = {Transform::none,       Transform::none,          Transform::flip_horizontal,
                                 Transform::rotate_180, Transform::flip_vertical, Transform::transpose,
                                 Transform::rotate_90,  Transform::transverse,    Transform::rotate_270};
      std::vector<uint8_t> original_thumbnail(payload.end() - 523, payload.end());
      const std::vector<uint8_t> turned =
          thumbnail_turn(turns[orientation], false, 0)(original_thumbnail.data(), original_thumbnail.size());
      ASSERT_FALSE(turned.empty());
      EXPECT_LE(turned.size(), original_thumbnail.size());
      EXPECT_EQ(turned[0], 0xFF);
      EXPECT_EQ(turned[1], 0xD8);
      EXPECT_NE(turned[3], 0xE0) << "a JFIF marker";
      const std::vector<uint8_t> upright =
          upright_exif(payload.data(), payload.size(), thumbnail_turn(turns[orientation], false, 0));
      EXPECT_NE(read32(upright, ifd1_link, big_endian), 0u);  // kept
    }
  }
}

// Orientation of every Exif APP1 of a JPEG file, in order.
std::vector<unsigned> exif_orientations(const std::vector<uint8_t>& jpeg) {
  std::vector<unsigned> found;
  for (size_t at = 2; at + 4 <= jpeg.size() && jpeg[at] == 0xFF && jpeg[at + 1] != 0xDA;) {
    const size_t length = (size_t{jpeg[at + 2]} << 8) | jpeg[at + 3];
    if (jpeg[at + 1] == 0xE1 && length > 2 + orientation_entry + 10) {
      const std::vector<uint8_t> payload(jpeg.begin() + static_cast<ptrdiff_t>(at) + 4,
                                         jpeg.begin() + static_cast<ptrdiff_t>(at + 2 + length));
      found.push_back(read16(payload, orientation_entry + 8, payload[6] == 'M'));
    }
    at += 2 + length;
  }
  return found;
}

// A file with two Exif segments: both say 1 once the picture is upright.
TEST(ExifOrientation, EveryKeptExifSegmentSaysUpright) {
  const std::vector<uint8_t> first = fixture("o6_ii_thumb.jpg");
  const std::vector<uint8_t> second = fixture("o6_mm.jpg");
  const size_t second_length = (size_t{second[4]} << 8) | second[5];
  std::vector<uint8_t> both(first.begin(), first.begin() + 2);
  both.insert(both.end(), first.begin() + 2,
              first.begin() + 4 + static_cast<ptrdiff_t>((size_t{first[4]} << 8) | first[5]));
  both.insert(both.end(), second.begin() + 2, second.begin() + 4 + static_cast<ptrdiff_t>(second_length));
  both.insert(both.end(), first.begin() + 4 + static_cast<ptrdiff_t>((size_t{first[4]} << 8) | first[5]),
              first.end());
  ASSERT_EQ(exif_orientations(both), (std::vector<unsigned>{6, 6}));
  RewriteOptions options;
  options.copy = MarkerCopy::all;
  options.autorotate = true;
  EXPECT_EQ(exif_orientations(rewrite(both, options).output), (std::vector<unsigned>{1, 1}));
}

// Every byte of the Exif damaged in turn, and every shortened segment: never a read or write
// outside the segment (the sanitizer build checks), and the tag read is a valid value.
TEST(ExifOrientation, DamagedStructuresAreReadSafely) {
  const std::vector<uint8_t> jpeg = fixture("o8_mm_thumb.jpg");
  const std::vector<uint8_t> payload = exif_payload(jpeg);
  for (size_t at = 0; at < payload.size(); ++at) {
    for (const uint8_t value : {uint8_t{0xFF}, uint8_t{0x00}}) {
      std::vector<uint8_t> damaged = payload;
      damaged[at] = value;
      upright_exif(damaged.data(), damaged.size(), thumbnail_turn(Transform::rotate_270, false, 0));
      std::vector<uint8_t> file = jpeg;
      file[6 + at] = value;
      const int orientation = read_exif_orientation(file.data(), file.size());
      EXPECT_TRUE(orientation >= 1 && orientation <= 8);
    }
    upright_exif(payload.data(), at, thumbnail_turn(Transform::rotate_270, false, 0));
  }
}

}  // namespace
}  // namespace plorvex
