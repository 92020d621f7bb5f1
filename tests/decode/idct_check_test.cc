// An independent check of the decoded coefficients: dequantized and put through a plain
// floating-point inverse DCT (T.81 A.3.3) here, they give the samples that the independent
// decoder produces from the same file, within its rounding.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "codec/common/memory_manager.h"
#include "decode/decoder_fixture.h"
#include "support/stb_decoder.h"
#include "support/test_files.h"

namespace plorvex::test {
namespace {

struct Plane {
  uint32_t width = 0;  // in samples, whole blocks
  uint32_t height = 0;
  std::vector<double> samples;  // level-shifted back, not yet rounded
};

// cos((2x + 1) u pi / 16) scaled by C(u) / 2.
struct IdctBasis {
  double c[8][8];
  IdctBasis() {
    for (int x = 0; x < 8; ++x) {
      for (int u = 0; u < 8; ++u) {
        c[x][u] = (u == 0 ? std::sqrt(0.5) : 1.0) / 2.0 * std::cos((2 * x + 1) * u * std::numbers::pi / 16.0);
      }
    }
  }
};

// Reads every component and turns its blocks into samples.
std::vector<Plane> decode_planes(const Bytes& file, int& warnings) {
  static const IdctBasis basis;
  DecoderFixture f(file);
  std::vector<Plane> planes;
  read_header(f.d);
  VirtualBlockArray** arrays = read_coefficients(f.d);
  for (int ci = 0; ci < f.d.component_count; ++ci) {
    const ComponentInfo& c = f.d.components[ci];
    const uint16_t* q = c.quant_table->values;
    Plane& p = planes.emplace_back();
    p.width = c.blocks_across * 8;
    p.height = c.blocks_down * 8;
    p.samples.resize(static_cast<size_t>(p.width) * p.height);
    for (uint32_t by = 0; by < c.blocks_down; ++by) {
      CoefBlockArray rows = f.d.memory_manager->access_virt_block_array(f.d, arrays[ci], by, 1, false);
      for (uint32_t bx = 0; bx < c.blocks_across; ++bx) {
        const CoefBlock& block = rows[0][bx];
        for (int y = 0; y < 8; ++y) {
          for (int x = 0; x < 8; ++x) {
            double sum = 0;
            for (int v = 0; v < 8; ++v) {
              for (int u = 0; u < 8; ++u)
                sum += basis.c[x][u] * basis.c[y][v] * block[8 * v + u] * q[8 * v + u];
            }
            p.samples[(by * 8 + y) * p.width + bx * 8 + x] = sum + 128.0;
          }
        }
      }
    }
  }
  finish_decompress(f.d);
  warnings = f.errors.num_warnings;
  return planes;
}

int to_sample(double v) { return static_cast<int>(std::clamp(std::lround(v), 0L, 255L)); }

// Largest difference between our samples and the independent decoder's.
int largest_difference(const std::string& path) {
  const Bytes file = read_file(data_path(path));
  const Pixels reference = decode_pixels(file);
  EXPECT_TRUE(reference.ok) << path << ": " << reference.failure;
  int warnings = 0;
  const std::vector<Plane> planes = decode_planes(file, warnings);
  EXPECT_EQ(warnings, 0) << path;
  EXPECT_EQ(static_cast<int>(planes.size()), reference.channels) << path;
  int worst = 0;
  for (int y = 0; y < reference.height; ++y) {
    for (int x = 0; x < reference.width; ++x) {
      const size_t at = static_cast<size_t>(y) * planes[0].width + x;
      int ours[3];
      if (planes.size() == 1) {
        ours[0] = to_sample(planes[0].samples[at]);
      } else {
        // JFIF YCbCr to RGB from the rounded samples of each component (4:4:4 only).
        const double Y = to_sample(planes[0].samples[at]);
        const double cb = to_sample(planes[1].samples[at]) - 128.0;
        const double cr = to_sample(planes[2].samples[at]) - 128.0;
        ours[0] = to_sample(Y + 1.402 * cr);
        ours[1] = to_sample(Y - 0.344136 * cb - 0.714136 * cr);
        ours[2] = to_sample(Y + 1.772 * cb);
      }
      for (int ch = 0; ch < reference.channels; ++ch) {
        const int theirs =
            reference.samples[(static_cast<size_t>(y) * reference.width + x) * reference.channels + ch];
        worst = std::max(worst, std::abs(ours[ch] - theirs));
      }
    }
  }
  return worst;
}

TEST(IdctCheck, GrayscaleConformanceFilesMatchTheIndependentDecoder) {
  int checked = 0;
  for (const char* folder :
       {"conformance/baseline", "conformance/extended_huffman", "conformance/progressive_huffman"}) {
    for (const std::string& path : list_jpeg_files(folder)) {
      if (path.find("grayscale") == std::string::npos || path.find("x12_") != std::string::npos) continue;
      EXPECT_LE(largest_difference(path), 2) << path;
      ++checked;
    }
  }
  EXPECT_GT(checked, 40);
}

TEST(IdctCheck, LargerColourPhotoMatchesTheIndependentDecoder) {
  // 640 x 427, 4:4:4: no upsampling, so only the colour conversion is added on our side.
  EXPECT_LE(largest_difference("samples/rocket-640x427-baseline-444-icc.jpg"), 3);
}

}  // namespace
}  // namespace plorvex::test
