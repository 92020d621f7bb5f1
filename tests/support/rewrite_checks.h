#pragma once

// The end-to-end property of a rewrite: the output holds exactly the input's coefficients
// and tables (read back with our reader), and the independent decoder gives the same pixels.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/coefficient_reader.h"
#include "support/stb_decoder.h"

namespace plorvex::test {

// One input read once, by our reader and by the independent decoder, for checking many
// rewrites of it.
struct RewriteReference {
  explicit RewriteReference(const std::vector<uint8_t>& input);
  std::vector<uint8_t> input;
  ReadResult coefficients;
  Pixels pixels;
};

// Checks output against input; the message says which property failed.
::testing::AssertionResult is_lossless_rewrite(const RewriteReference& input,
                                               const std::vector<uint8_t>& output);
::testing::AssertionResult is_lossless_rewrite(const std::vector<uint8_t>& input,
                                               const std::vector<uint8_t>& output);

// For output the independent decoder cannot read (arithmetic coding): the output holds the
// input's coefficients, and the tool's -revert conversion of it to Huffman coding decodes
// to the pixels of the input (or of the input's own conversion, when it is arithmetic too).
::testing::AssertionResult is_lossless_arithmetic_rewrite(const RewriteReference& input,
                                                          const std::vector<uint8_t>& output);
::testing::AssertionResult is_lossless_arithmetic_rewrite(const std::vector<uint8_t>& input,
                                                          const std::vector<uint8_t>& output);

// Every scan carries the restart interval that "-restart N" (MCU rows of the scan's own
// MCUs) or "-restart NB" (MCUs) asks for, and the RSTn markers that interval puts into it.
::testing::AssertionResult has_restart_intervals(const std::vector<uint8_t>& output,
                                                 const std::string& restart);

// Pixels of two files decoded independently are identical; when the independent decoder
// cannot read the input at all, only the output's readability is checked.
::testing::AssertionResult same_pixels(const std::vector<uint8_t>& input, const std::vector<uint8_t>& output);

}  // namespace plorvex::test
