#pragma once

// Reads a JPEG file with our own decompressor into a plain description of everything a
// lossless rewrite must keep: frame geometry, components, quantization tables and every
// block's coefficients. Two descriptions compare with a readable failure message.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace plorvex::test {

struct ComponentCoefficients {
  int id = 0;
  int h_sampling = 0;
  int v_sampling = 0;
  int quant_table_no = 0;
  std::array<uint16_t, 64> quant_values{};  // the table the component was coded with
  uint32_t blocks_across = 0;
  uint32_t blocks_down = 0;
  // blocks_down rows of blocks_across blocks; padding blocks of interleaved MCUs excluded.
  std::vector<std::array<int16_t, 64>> blocks;
};

struct CoefficientImage {
  uint32_t width = 0;
  uint32_t height = 0;
  int color_space = 0;
  bool progressive = false;
  bool arithmetic = false;
  uint32_t restart_interval = 0;  // the last DRI value read
  int warnings = 0;               // corrupt-data warnings raised while reading
  std::vector<ComponentCoefficients> components;
};

// Result of reading: the image, or the code of the fatal message that stopped the read.
struct ReadResult {
  bool ok = false;
  int error_code = 0;
  std::string error_text;
  CoefficientImage image;
};

ReadResult read_coefficient_image(const std::vector<uint8_t>& bytes);

// Compares frame size, components (ids, sampling, quantization table numbers and values)
// and every block; the message names the first difference.
::testing::AssertionResult same_coefficients(const CoefficientImage& expected,
                                             const CoefficientImage& actual);

}  // namespace plorvex::test
