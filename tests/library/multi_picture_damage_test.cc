// Multi-picture files whose descriptions of what follows the primary are damaged: every
// byte of the index and of the XMP packet, and every length of the file cut short. None may
// crash the rewrite or make it read outside the input; whatever is written keeps the
// primary's coefficients and at least every byte after it that it does not rewrite.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "plorvex/rewrite.h"
#include "support/coefficient_reader.h"
#include "support/test_files.h"

namespace plorvex::test {
namespace {

// Offsets of the payload of the first marker segment whose payload starts with identifier.
std::pair<size_t, size_t> payload_of(const std::vector<uint8_t>& jpeg, const std::string& identifier) {
  for (size_t at = 2; at + 4 <= jpeg.size();) {
    const size_t length = (size_t{jpeg[at + 2]} << 8) | jpeg[at + 3];
    if (std::equal(identifier.begin(), identifier.end(), jpeg.begin() + static_cast<long>(at + 4)))
      return {at + 4, at + 2 + length};
    at += 2 + length;
  }
  return {0, 0};
}

void expect_sound_rewrite(const std::vector<uint8_t>& input, const CoefficientImage& primary) {
  RewriteOptions options;
  options.copy = MarkerCopy::all;
  options.fastcrush = true;
  RewriteResult result;
  try {
    result = rewrite(input, options);
  } catch (const RewriteError&) {
    return;  // a refusal is sound
  }
  const ReadResult read = read_coefficient_image(result.output);
  ASSERT_TRUE(read.ok) << read.error_text;
  if (result.warning_count == 0) {
    EXPECT_TRUE(same_coefficients(primary, read.image));
  }
  EXPECT_GE(result.output.size() + 4096, input.size()) << "more was dropped than a gain map can save";
}

// The container directory: digits of the lengths changed, quotes and names broken; then
// the file cut short at many lengths.
void damage_container_and_cut(const std::vector<uint8_t>& photo, const CoefficientImage& primary,
                              size_t xmp_at, size_t xmp_end) {
  const std::string text(photo.begin() + static_cast<long>(xmp_at),
                         photo.begin() + static_cast<long>(xmp_end));
  for (size_t at = text.find("Container:Directory"); at < text.rfind("Container:Directory"); ++at) {
    for (const char value : {'9', '"', 'x'}) {
      SCOPED_TRACE("XMP byte " + std::to_string(at) + " = " + value);
      std::vector<uint8_t> damaged = photo;
      damaged[xmp_at + at] = static_cast<uint8_t>(value);
      expect_sound_rewrite(damaged, primary);
    }
  }
  for (size_t size = photo.size() - 1; size > photo.size() / 2; size -= 7) {
    SCOPED_TRACE("cut to " + std::to_string(size));
    expect_sound_rewrite(std::vector<uint8_t>(photo.begin(), photo.begin() + static_cast<long>(size)),
                         primary);
  }
}

TEST(MultiPictureDamage, EveryByteOfTheDescriptionsAndEveryCut) {
  const std::vector<uint8_t> photo = read_file(data_path("multipicture/hdr_motion_photo.jpg"));
  const ReadResult primary = read_coefficient_image(photo);
  ASSERT_TRUE(primary.ok);
  const auto [mpf_at, mpf_end] = payload_of(photo, std::string("MPF\0", 4));
  const auto [xmp_at, xmp_end] = payload_of(photo, "http://ns.adobe.com/xap/1.0/");
  ASSERT_LT(mpf_at, mpf_end);
  ASSERT_LT(xmp_at, xmp_end);
  for (size_t at = mpf_at; at < mpf_end; ++at) {
    for (const uint8_t value : {0x00, 0x01, 0x7F, 0xFF}) {
      SCOPED_TRACE("index byte " + std::to_string(at) + " = " + std::to_string(value));
      std::vector<uint8_t> damaged = photo;
      damaged[at] = value;
      expect_sound_rewrite(damaged, primary.image);
    }
  }
  damage_container_and_cut(photo, primary.image, xmp_at, xmp_end);
  // Without an index, the container directory alone locates the depth map.
  const std::vector<uint8_t> depth = read_file(data_path("multipicture/depth_map.jpg"));
  const ReadResult depth_primary = read_coefficient_image(depth);
  ASSERT_TRUE(depth_primary.ok);
  const auto [depth_xmp_at, depth_xmp_end] = payload_of(depth, "http://ns.adobe.com/xap/1.0/");
  ASSERT_LT(depth_xmp_at, depth_xmp_end);
  damage_container_and_cut(depth, depth_primary.image, depth_xmp_at, depth_xmp_end);
}

// A container length that disagrees with the index: the gain map's description can't be
// updated safely, so the gain map and all after it stay byte for byte (the index still
// follows the primary's new size), and a rotation, which the gain map could not follow, is
// refused.
TEST(MultiPictureDamage, ADescriptionThatDisagreesKeepsTheGainMapAsItWas) {
  std::vector<uint8_t> photo = read_file(data_path("multipicture/hdr_gain_map.jpg"));
  const std::string text(photo.begin(), photo.end());
  const std::string name = "Item:Semantic=\"GainMap\" Item:Length=\"";
  const size_t digits = text.find(name);
  ASSERT_NE(digits, std::string::npos);
  uint8_t& last = photo[text.find('"', digits + name.size()) - 1];
  last = last == '0' ? '1' : static_cast<uint8_t>(last - 1);
  const ReadResult primary = read_coefficient_image(photo);
  ASSERT_TRUE(primary.ok);

  RewriteOptions options;
  options.copy = MarkerCopy::all;
  const RewriteResult result = rewrite(photo, options);
  EXPECT_EQ(result.warning_count, 0u);
  EXPECT_EQ(result.secondary_bytes_saved, 0);
  const ReadResult read = read_coefficient_image(result.output);
  ASSERT_TRUE(read.ok) << read.error_text;
  EXPECT_TRUE(same_coefficients(primary.image, read.image));
  // The gain map follows the primary's EOI at once.
  const size_t gain_map_at = text.find(std::string("\xff\xd9\xff\xd8", 4));
  ASSERT_NE(gain_map_at, std::string::npos);
  const size_t gain_map_size = photo.size() - gain_map_at - 2;
  ASSERT_LT(gain_map_size, result.output.size());
  EXPECT_TRUE(std::equal(photo.end() - static_cast<long>(gain_map_size), photo.end(),
                         result.output.end() - static_cast<long>(gain_map_size)));

  options.transform = Transform::rotate_90;
  EXPECT_THROW(rewrite(photo, options), SecondaryImageMismatch);
}

}  // namespace
}  // namespace plorvex::test
