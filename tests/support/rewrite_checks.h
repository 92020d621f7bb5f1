#pragma once

// The end-to-end property of a rewrite: the output holds exactly the input's coefficients
// and tables (read back with our reader), and the independent decoder gives the same pixels.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace plorvex::test {

// Checks output against input; the message says which property failed.
::testing::AssertionResult is_lossless_rewrite(const std::vector<uint8_t>& input,
                                               const std::vector<uint8_t>& output);

// Pixels of two files decoded independently are identical; when the independent decoder
// cannot read the input at all, only the output's readability is checked.
::testing::AssertionResult same_pixels(const std::vector<uint8_t>& input, const std::vector<uint8_t>& output);

}  // namespace plorvex::test
