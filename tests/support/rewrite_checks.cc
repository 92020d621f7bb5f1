#include "support/rewrite_checks.h"

#include "support/coefficient_reader.h"
#include "support/stb_decoder.h"

namespace plorvex::test {

::testing::AssertionResult same_pixels(const std::vector<uint8_t>& input,
                                       const std::vector<uint8_t>& output) {
  const Pixels before = decode_pixels(input);
  const Pixels after = decode_pixels(output);
  if (!after.ok)
    return ::testing::AssertionFailure() << "independent decoder refuses the output: " << after.failure;
  if (!before.ok) return ::testing::AssertionSuccess();
  if (before.width != after.width || before.height != after.height || before.channels != after.channels) {
    return ::testing::AssertionFailure()
           << "decoded " << after.width << "x" << after.height << "x" << after.channels << ", expected "
           << before.width << "x" << before.height << "x" << before.channels;
  }
  for (size_t i = 0; i < before.samples.size(); ++i) {
    if (before.samples[i] != after.samples[i]) {
      const size_t pixel = i / size_t(before.channels);
      return ::testing::AssertionFailure()
             << "pixel (" << pixel % size_t(before.width) << ", " << pixel / size_t(before.width)
             << ") channel " << i % size_t(before.channels) << " is " << int(after.samples[i])
             << ", expected " << int(before.samples[i]);
    }
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult is_lossless_rewrite(const std::vector<uint8_t>& input,
                                               const std::vector<uint8_t>& output) {
  const ReadResult before = read_coefficient_image(input);
  if (!before.ok) return ::testing::AssertionFailure() << "input unreadable: " << before.error_text;
  const ReadResult after = read_coefficient_image(output);
  if (!after.ok) return ::testing::AssertionFailure() << "output unreadable: " << after.error_text;
  if (after.image.warnings != 0) {
    return ::testing::AssertionFailure() << "output read with " << after.image.warnings << " warnings";
  }
  ::testing::AssertionResult coefficients = same_coefficients(before.image, after.image);
  if (!coefficients) return ::testing::AssertionFailure() << "coefficients: " << coefficients.message();
  ::testing::AssertionResult pixels = same_pixels(input, output);
  if (!pixels) return ::testing::AssertionFailure() << "pixels: " << pixels.message();
  return ::testing::AssertionSuccess();
}

}  // namespace plorvex::test
