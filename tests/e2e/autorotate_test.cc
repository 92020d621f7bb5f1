// -autorotate over the eight Exif orientations, in both TIFF byte orders, with and without a
// thumbnail (tests/data/orientation, made by make_orientation_fixtures.py): the independent
// decoder sees the upright picture, and the kept Exif says Orientation 1 with the new frame's
// dimensions, its thumbnail turned the same way.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/stb_decoder.h"
#include "support/test_files.h"
#include "support/tool_runner.h"

namespace plorvex::test {
namespace {

// Source pixel (row, column) of upright pixel (y, x), for a w x h stored picture.
std::pair<int, int> stored_pixel(int orientation, int y, int x, int w, int h) {
  switch (orientation) {
    case 2:
      return {y, w - 1 - x};
    case 3:
      return {h - 1 - y, w - 1 - x};
    case 4:
      return {h - 1 - y, x};
    case 5:
      return {x, y};
    case 6:
      return {h - 1 - x, y};
    case 7:
      return {h - 1 - x, w - 1 - y};
    case 8:
      return {x, w - 1 - y};
    default:
      return {y, x};
  }
}

// The upright picture is the stored one turned, over the whole iMCUs the trim keeps (the
// top-left part of the stored picture). The decoder's IDCT and upsampling round differently
// when rows and columns exchange roles, hence the tolerance; and its chroma upsampling
// blends in the neighbours that the trim removed, so the two pixels along each edge are left
// out.
::testing::AssertionResult is_upright(const std::vector<uint8_t>& stored, const std::vector<uint8_t>& upright,
                                      int orientation) {
  const Pixels before = decode_pixels(stored);
  const Pixels after = decode_pixels(upright);
  if (!before.ok || !after.ok) return ::testing::AssertionFailure() << before.failure << after.failure;
  const bool transposed = orientation >= 5;
  const int w = transposed ? after.height : after.width;
  const int h = transposed ? after.width : after.height;
  if (w > before.width || h > before.height || w < before.width - 15 || h < before.height - 15) {
    return ::testing::AssertionFailure() << "upright size " << after.width << "x" << after.height << " of "
                                         << before.width << "x" << before.height;
  }
  int worst = 0;
  constexpr int edge = 2;
  for (int y = edge; y < after.height - edge; ++y) {
    for (int x = edge; x < after.width - edge; ++x) {
      const auto [sy, sx] = stored_pixel(orientation, y, x, w, h);
      for (int ch = 0; ch < after.channels; ++ch) {
        const int a = after.samples[(size_t(y) * after.width + x) * after.channels + ch];
        const int b = before.samples[(size_t(sy) * before.width + sx) * before.channels + ch];
        worst = std::max(worst, std::abs(a - b));
      }
    }
  }
  if (worst > 4) return ::testing::AssertionFailure() << "pixels differ by up to " << worst;
  return ::testing::AssertionSuccess();
}

std::string command_output(const std::string& command) {
  std::string out;
  if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    ::pclose(pipe);
  }
  return out;
}

bool have_exiftool() { return std::system("exiftool -ver >/dev/null 2>&1") == 0; }

std::vector<uint8_t> thumbnail_of(const std::string& file) {
  const std::string bytes = command_output("exiftool -b -ThumbnailImage '" + file + "'");
  return {bytes.begin(), bytes.end()};
}

TEST(Autorotate, EveryOrientationGivesTheUprightPictureAndExif) {
  const bool exiftool = have_exiftool();
  for (int orientation = 1; orientation <= 8; ++orientation) {
    for (const char* order : {"ii", "mm"}) {
      for (const bool thumb : {false, true}) {
        const std::string name =
            "orientation/o" + std::to_string(orientation) + "_" + order + (thumb ? "_thumb" : "") + ".jpg";
        SCOPED_TRACE(name);
        TempDir dir;
        const std::vector<uint8_t> input = read_file(data_path(name));
        const ToolRun run =
            run_quelvix({"-autorotate", "-copy", "all", "-outfile", dir.file("out.jpg"), data_path(name)});
        ASSERT_EQ(run.exit_status, 0) << run.errors;
        const std::vector<uint8_t> output = read_file(dir.file("out.jpg"));
        EXPECT_TRUE(is_upright(input, output, orientation));
        if (!exiftool) continue;
        const Pixels after = decode_pixels(output);
        EXPECT_EQ(command_output("exiftool -n -s -s -s -Orientation -ExifImageWidth -ExifImageHeight '" +
                                 dir.file("out.jpg") + "'"),
                  "1\n" + std::to_string(after.width) + "\n" + std::to_string(after.height) + "\n");
        if (thumb) {
          EXPECT_TRUE(
              is_upright(thumbnail_of(data_path(name)), thumbnail_of(dir.file("out.jpg")), orientation));
        }
      }
    }
  }
}

// The fixture's 44 x 20 4:2:2 frame flips vertically only by dropping its partial iMCU row,
// which -perfect refuses; orientation 1 asks for nothing.
TEST(Autorotate, PerfectRefusesWhatTrimWouldDropAndOrientationOneChangesNothing) {
  TempDir dir;
  const ToolRun refused = run_quelvix(
      {"-autorotate", "-perfect", "-outfile", dir.file("out.jpg"), data_path("orientation/o4_ii_thumb.jpg")});
  EXPECT_EQ(refused.exit_status, 1);
  EXPECT_NE(refused.errors.find("transformation is not perfect"), std::string::npos) << refused.errors;
  const ToolRun plain = run_quelvix(
      {"-copy", "all", "-outfile", dir.file("plain.jpg"), data_path("orientation/o1_mm_thumb.jpg")});
  const ToolRun upright = run_quelvix({"-autorotate", "-copy", "all", "-outfile", dir.file("auto.jpg"),
                                       data_path("orientation/o1_mm_thumb.jpg")});
  EXPECT_EQ(plain.exit_status, 0);
  EXPECT_EQ(upright.exit_status, 0);
  EXPECT_EQ(read_file(dir.file("plain.jpg")), read_file(dir.file("auto.jpg")));
}

}  // namespace
}  // namespace plorvex::test
