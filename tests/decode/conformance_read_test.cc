// The conformance images read without warnings, and files of the same name in different
// folders (the same image coded another way) give identical coefficients.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "codec/common/message_codes.h"
#include "support/coefficient_reader.h"
#include "support/test_files.h"

namespace plorvex::test {
namespace {

bool is_twelve_bit(const std::string& name) { return name.find("x12_") != std::string::npos; }
bool uses_dnl(const std::string& name) { return name.find("_dnl") != std::string::npos; }

std::string base_name(const std::string& path) { return path.substr(path.rfind('/') + 1); }

ReadResult read_conformance(const std::string& path) {
  return read_coefficient_image(read_file(data_path(path)));
}

TEST(ConformanceRead, SequentialHuffmanFilesReadWithoutWarnings) {
  for (const char* folder : {"conformance/baseline", "conformance/extended_huffman"}) {
    const auto files = list_jpeg_files(folder);
    ASSERT_FALSE(files.empty()) << folder;
    for (const std::string& path : files) {
      const ReadResult result = read_conformance(path);
      if (is_twelve_bit(path)) {
        EXPECT_EQ(result.error_code, msg_bad_precision) << path;
      } else if (uses_dnl(path)) {
        // The height is given by a DNL marker after the scan, which is not supported.
        EXPECT_EQ(result.error_code, msg_empty_image) << path;
      } else {
        ASSERT_TRUE(result.ok) << path << ": " << result.error_text;
        EXPECT_EQ(result.image.warnings, 0) << path;
      }
    }
  }
}

// Compares every readable file of folder with the baseline file of the same name.
void expect_same_as_baseline(const std::string& folder) {
  int compared = 0;
  for (const std::string& path : list_jpeg_files(folder)) {
    const std::string name = base_name(path);
    const std::string baseline = "conformance/baseline/" + name;
    if (is_twelve_bit(name) || uses_dnl(name) || !std::filesystem::exists(data_path(baseline))) continue;
    const ReadResult expected = read_conformance(baseline);
    const ReadResult actual = read_conformance(path);
    ASSERT_TRUE(expected.ok && actual.ok) << path << ": " << actual.error_text;
    EXPECT_EQ(actual.image.warnings, 0) << path;
    EXPECT_TRUE(same_coefficients(expected.image, actual.image)) << path;
    ++compared;
  }
  EXPECT_GT(compared, 10) << folder;
}

TEST(ConformanceRead, ExtendedHuffmanMatchesBaseline) {
  expect_same_as_baseline("conformance/extended_huffman");
}

TEST(ConformanceRead, ProgressiveHuffmanMatchesBaseline) {
  expect_same_as_baseline("conformance/progressive_huffman");
}

// Partial edge MCUs in 4:2:2, 4:1:1 and 4:4:0 files (tests/data/generated): an interleaved
// scan and one scan per component must place every block in the same spot.
TEST(ConformanceRead, EdgeMcusOfOtherSamplingsLandInPlace) {
  const ReadResult separate = read_conformance("generated/44x20x8_ycbcr_422.jpg");
  const ReadResult interleaved = read_conformance("generated/44x20x8_ycbcr_422_interleaved.jpg");
  ASSERT_TRUE(separate.ok && interleaved.ok) << separate.error_text << interleaved.error_text;
  EXPECT_EQ(separate.image.warnings + interleaved.image.warnings, 0);
  ASSERT_EQ(interleaved.image.components.size(), 3u);
  EXPECT_EQ(interleaved.image.components[0].h_sampling, 2);
  EXPECT_EQ(interleaved.image.components[0].blocks_across, 6u);  // 44 / 8 rounded up
  EXPECT_EQ(interleaved.image.components[1].blocks_across, 3u);  // 22 / 8 rounded up
  EXPECT_TRUE(same_coefficients(separate.image, interleaved.image));
  for (const char* path :
       {"generated/40x16x8_ycbcr_411_interleaved.jpg", "generated/24x36x8_ycbcr_440_interleaved.jpg"}) {
    const ReadResult result = read_conformance(path);
    ASSERT_TRUE(result.ok) << path << ": " << result.error_text;
    EXPECT_EQ(result.image.warnings, 0) << path;
  }
}

}  // namespace
}  // namespace plorvex::test
