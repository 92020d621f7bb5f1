// Lossless transforms through the tool: the rewritten file decodes (with the independent
// decoder) to the transformed picture of the input, and repeated transforms give back the
// input's coefficients exactly.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "support/coefficient_reader.h"
#include "support/stb_decoder.h"
#include "support/test_files.h"
#include "support/tool_runner.h"

namespace plorvex::test {
namespace {

// Round-trips the input through files in a temporary directory, so the transforms are tested with
// a named input and -outfile. A non-zero exit is recorded with EXPECT_EQ because gtest's ASSERT
// macros need a void function, so after a failed run the code still goes on to read out.jpg.
std::vector<uint8_t> transformed(const std::vector<uint8_t>& input,
                                 const std::vector<std::string>& switches) {
  TempDir dir;
  write_file(dir.file("in.jpg"), input);
  std::vector<std::string> arguments = switches;
  arguments.insert(arguments.end(), {"-outfile", dir.file("out.jpg"), dir.file("in.jpg")});
  const ToolRun run = run_quelvix(arguments);
  EXPECT_EQ(0, run.exit_status) << run.errors;
  return read_file(dir.file("out.jpg"));
}

// Source pixel (row, column) for destination pixel (y, x) of a w x h source.
using PixelMap = std::function<std::pair<int, int>(int y, int x, int w, int h)>;

// The switches are one string, split by words() before the run. The map goes backwards, from
// output pixel to source pixel, so walking the output once checks each of its pixels; transposed
// tells the size checks to swap width and height.
struct Case {
  const char* switches;
  bool transposed;
  PixelMap source_of;
};

// Here w and h are those of the source, so in transposed cases y runs below w and x below h. With
// w = 4 and h = 3, "-rotate 90" takes output pixel (0, 0) from source (2, 0): the bottom-left
// corner moves to the top left, a clockwise quarter turn.
const Case cases[] = {
    {"-flip horizontal", false,
     [](int y, int x, int w, int) {
       return std::pair{y, w - 1 - x};
     }},
    {"-flip vertical", false,
     [](int y, int x, int, int h) {
       return std::pair{h - 1 - y, x};
     }},
    {"-transpose", true,
     [](int y, int x, int, int) {
       return std::pair{x, y};
     }},
    {"-transverse", true,
     [](int y, int x, int w, int h) {
       return std::pair{h - 1 - x, w - 1 - y};
     }},
    {"-rotate 90", true,
     [](int y, int x, int, int h) {
       return std::pair{h - 1 - x, y};
     }},
    {"-rotate 180", false,
     [](int y, int x, int w, int h) {
       return std::pair{h - 1 - y, w - 1 - x};
     }},
    {"-rotate 270", true,
     [](int y, int x, int w, int) {
       return std::pair{x, w - 1 - y};
     }},
};

// Splits at single spaces: "-rotate 90" gives two arguments. Empty text gives none, and two spaces
// in a row would give an empty argument.
std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find(' ', start);
    out.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

// The independent decoder's IDCT and chroma upsampling round differently when rows and
// columns exchange roles, so pictures agree to within a small tolerance, not exactly.
void expect_transformed_picture(const char* file, const Case& c, int tolerance) {
  SCOPED_TRACE(std::string(file) + " " + c.switches);
  const std::vector<uint8_t> input = read_file(data_path(file));
  const std::vector<uint8_t> output = transformed(input, words(c.switches));
  const Pixels before = decode_pixels(input);
  const Pixels after = decode_pixels(output);
  ASSERT_TRUE(before.ok && after.ok) << before.failure << after.failure;
  ASSERT_EQ(before.channels, after.channels);
  // These checks must come before the loop: with matching sizes, source_of stays inside the source
  // picture and both sample indexes stay in range.
  ASSERT_EQ(c.transposed ? before.height : before.width, after.width);
  ASSERT_EQ(c.transposed ? before.width : before.height, after.height);
  int worst = 0;
  for (int y = 0; y < after.height; ++y) {
    for (int x = 0; x < after.width; ++x) {
      const auto [sy, sx] = c.source_of(y, x, before.width, before.height);
      for (int ch = 0; ch < after.channels; ++ch) {
        const int a = after.samples[(size_t(y) * after.width + x) * after.channels + ch];
        const int b = before.samples[(size_t(sy) * before.width + sx) * before.channels + ch];
        // Keeping just the largest difference gives one failure per picture instead of one per
        // sample.
        worst = std::max(worst, std::abs(a - b));
      }
    }
  }
  EXPECT_LE(worst, tolerance);
}

TEST(TransformTool, EveryTransformGivesTheTransformedPicture) {
  for (const Case& c : cases) {
    expect_transformed_picture("conformance/baseline/32x32x8_grayscale.jpg", c, 2);
    // Chroma upsampling adds to the IDCT's rounding differences here, hence 4 instead of 2.
    expect_transformed_picture("conformance/baseline/32x32x8_ycbcr_2x2_1x1_1x1_interleaved.jpg", c, 4);
    expect_transformed_picture("conformance/baseline/32x32x8_ycbcr.jpg", c, 2);
  }
}

TEST(TransformTool, RepeatedTransformsGiveBackTheCoefficients) {
  const std::vector<uint8_t> input =
      read_file(data_path("conformance/baseline/32x32x8_ycbcr_2x2_2x1_1x2_interleaved.jpg"));
  const ReadResult original = read_coefficient_image(input);
  ASSERT_TRUE(original.ok);
  struct Repeat {
    std::vector<std::string> switches;
    int times;
  };
  // Each count is the number of runs that make the transform an identity: four quarter turns, or
  // two mirrorings.
  for (const Repeat& r : {Repeat{{"-rotate", "90"}, 4}, Repeat{{"-flip", "v"}, 2}, Repeat{{"-transverse"}, 2},
                          Repeat{{"-revert", "-rotate", "270"}, 4}}) {
    std::vector<uint8_t> data = input;
    // Each run reads the previous run's output, so a coefficient lost in one pass would still be
    // missing at the end.
    for (int i = 0; i < r.times; ++i) data = transformed(data, r.switches);
    const ReadResult back = read_coefficient_image(data);
    ASSERT_TRUE(back.ok) << back.error_text;
    EXPECT_TRUE(same_coefficients(original.image, back.image)) << r.switches[0];
  }
}

TEST(TransformTool, CropAndGrayscaleKeepTheSelectedBlocks) {
  const std::vector<uint8_t> input =
      read_file(data_path("conformance/baseline/32x32x8_ycbcr_2x2_1x1_1x1_interleaved.jpg"));
  const ReadResult original = read_coefficient_image(input);
  ASSERT_TRUE(original.ok);

  const ReadResult gray = read_coefficient_image(transformed(input, {"-grayscale"}));
  ASSERT_TRUE(gray.ok);
  ASSERT_EQ(1u, gray.image.components.size());
  EXPECT_EQ(original.image.components[0].blocks, gray.image.components[0].blocks);

  // A 16x16 crop at (16, 16) is the bottom-right luminance 2x2 blocks and one chroma block.
  const ReadResult crop = read_coefficient_image(transformed(input, {"-crop", "16x16+16+16"}));
  ASSERT_TRUE(crop.ok);
  EXPECT_EQ(16u, crop.image.width);
  EXPECT_EQ(16u, crop.image.height);
  const auto& luma = original.image.components[0].blocks;
  const auto& cropped = crop.image.components[0].blocks;
  // Guards the indexing of cropped[3] below.
  ASSERT_EQ(4u, cropped.size());
  // Blocks are stored row by row, four to a luminance row (32 / 8), so pixel (16, 16) starts block
  // 2 * 4 + 2 = 10.
  EXPECT_EQ(luma[2 * 4 + 2], cropped[0]);
  EXPECT_EQ(luma[3 * 4 + 3], cropped[3]);
  // Chroma is halved both ways, leaving two blocks per row; the crop's single block is the last,
  // index 1 * 2 + 1 = 3.
  EXPECT_EQ(original.image.components[1].blocks[1 * 2 + 1], crop.image.components[1].blocks[0]);
}

TEST(TransformTool, ImperfectTransformIsRefusedWithPerfect) {
  TempDir dir;
  const std::string in = data_path("conformance/baseline/15x15x8_grayscale.jpg");
  // 15 is not a multiple of 8, and a clockwise turn would bring the partial bottom blocks to the
  // left edge, where JPEG cannot hold a partial block.
  const ToolRun refused = run_quelvix({"-perfect", "-rotate", "90", "-outfile", dir.file("out.jpg"), in});
  EXPECT_EQ(1, refused.exit_status);
  EXPECT_NE(std::string::npos, refused.errors.find(": transformation is not perfect\n")) << refused.errors;
  const ToolRun trimmed = run_quelvix({"-trim", "-rotate", "90", "-outfile", dir.file("out.jpg"), in});
  EXPECT_EQ(0, trimmed.exit_status) << trimmed.errors;
  const ReadResult read = read_coefficient_image(read_file(dir.file("out.jpg")));
  ASSERT_TRUE(read.ok);
  // Trimming drops the 7 source rows of the partial bottom blocks, and the remaining 8 become the
  // width. The partial right-hand blocks land at the bottom, where they are allowed, so the height
  // stays 15.
  EXPECT_EQ(8u, read.image.width);
  EXPECT_EQ(15u, read.image.height);
}

}  // namespace
}  // namespace plorvex::test
