/*
 * Judges whether a rewritten JPEG still carries its input's image, and whether its restart markers
 * fall as requested. The lossless checks first compare coefficients through the codec's own
 * reader, then pixels through an independent decoder; the arithmetic variant passes its output
 * through the tool's -revert before the pixel step. A RewriteReference holds the input's bytes and
 * both of its decoded forms, and the lossless overloads taking raw bytes build one for a single
 * call. The restart check works from the output alone, setting its scan headers against block
 * counts computed from the frame.
 */
#include "support/rewrite_checks.h"

#include <algorithm>

#include "support/coefficient_reader.h"
#include "support/jpeg_segments.h"
#include "support/stb_decoder.h"
#include "support/tool_runner.h"

namespace plorvex::test {

// Both decoded forms are made once here, so several outputs can be checked without decoding the
// input again. A failed decode stays in its ok flag for the checks to judge.
RewriteReference::RewriteReference(const std::vector<uint8_t>& bytes)
    : input(bytes), coefficients(read_coefficient_image(bytes)), pixels(decode_pixels(bytes)) {}

namespace {

::testing::AssertionResult same_pixels(const Pixels& before, const std::vector<uint8_t>& output) {
  const Pixels after = decode_pixels(output);
  if (!after.ok)
    return ::testing::AssertionFailure() << "independent decoder refuses the output: " << after.failure;
  // An input the independent decoder cannot read leaves nothing to compare, so this passes; the
  // output was tested first and has to decode even then.
  if (!before.ok) return ::testing::AssertionSuccess();
  if (before.width != after.width || before.height != after.height || before.channels != after.channels) {
    return ::testing::AssertionFailure()
           << "decoded " << after.width << "x" << after.height << "x" << after.channels << ", expected "
           << before.width << "x" << before.height << "x" << before.channels;
  }
  for (size_t i = 0; i < before.samples.size(); ++i) {
    if (before.samples[i] != after.samples[i]) {
      // Samples are interleaved by channel: at width 10 with 3 channels, sample 37 belongs to
      // pixel 12, which is (2, 1), channel 1.
      const size_t pixel = i / size_t(before.channels);
      return ::testing::AssertionFailure()
             << "pixel (" << pixel % size_t(before.width) << ", " << pixel / size_t(before.width)
             << ") channel " << i % size_t(before.channels) << " is " << int(after.samples[i])
             << ", expected " << int(before.samples[i]);
    }
  }
  return ::testing::AssertionSuccess();
}

// The output reads without warnings to exactly the input's coefficients.
::testing::AssertionResult keeps_coefficients(const ReadResult& before, const std::vector<uint8_t>& output) {
  if (!before.ok) return ::testing::AssertionFailure() << "input unreadable: " << before.error_text;
  const ReadResult after = read_coefficient_image(output);
  if (!after.ok) return ::testing::AssertionFailure() << "output unreadable: " << after.error_text;
  // Only the output has to be free of warnings; a damaged input may raise them and still serve as
  // the reference.
  if (after.image.warnings != 0) {
    return ::testing::AssertionFailure() << "output read with " << after.image.warnings << " warnings";
  }
  ::testing::AssertionResult coefficients = same_coefficients(before.image, after.image);
  if (!coefficients) return ::testing::AssertionFailure() << "coefficients: " << coefficients.message();
  return ::testing::AssertionSuccess();
}

}  // namespace

::testing::AssertionResult same_pixels(const std::vector<uint8_t>& input,
                                       const std::vector<uint8_t>& output) {
  return same_pixels(decode_pixels(input), output);
}

::testing::AssertionResult is_lossless_rewrite(const RewriteReference& input,
                                               const std::vector<uint8_t>& output) {
  ::testing::AssertionResult coefficients = keeps_coefficients(input.coefficients, output);
  if (!coefficients) return coefficients;
  ::testing::AssertionResult pixels = same_pixels(input.pixels, output);
  if (!pixels) return ::testing::AssertionFailure() << "pixels: " << pixels.message();
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult is_lossless_rewrite(const std::vector<uint8_t>& input,
                                               const std::vector<uint8_t>& output) {
  return is_lossless_rewrite(RewriteReference(input), output);
}

namespace {

// Rounds up: 17 over 8 gives 24 / 8 = 3. b must not be 0, and a + b - 1 has to fit in 32 bits.
uint32_t ceil_div(uint32_t a, uint32_t b) { return (a + b - 1) / b; }

// The same coefficients coded with the standard Huffman tables, through the tool.
::testing::AssertionResult revert_to_huffman(const std::vector<uint8_t>& bytes,
                                             std::vector<uint8_t>& huffman) {
  const ToolRun run = run_quelvix({"-revert"}, bytes);
  if (run.exit_status != 0) return ::testing::AssertionFailure() << "-revert failed: " << run.errors;
  huffman = run.output;
  return ::testing::AssertionSuccess();
}

}  // namespace

::testing::AssertionResult is_lossless_arithmetic_rewrite(const RewriteReference& input,
                                                          const std::vector<uint8_t>& output) {
  ::testing::AssertionResult coefficients = keeps_coefficients(input.coefficients, output);
  if (!coefficients) return coefficients;

  Pixels reverted_input;
  // The independent decoder, stb, does not read arithmetic coding, so input.pixels would not be ok
  // and same_pixels would pass without comparing anything. An arithmetic input is therefore
  // reverted as well; a Huffman input uses the pixels already decoded.
  if (input.coefficients.image.arithmetic) {
    std::vector<uint8_t> huffman;
    ::testing::AssertionResult reverted = revert_to_huffman(input.input, huffman);
    if (!reverted) return ::testing::AssertionFailure() << "input " << reverted.message();
    reverted_input = decode_pixels(huffman);
  }
  std::vector<uint8_t> converted;
  ::testing::AssertionResult reverted = revert_to_huffman(output, converted);
  if (!reverted) return ::testing::AssertionFailure() << "output " << reverted.message();
  ::testing::AssertionResult pixels =
      same_pixels(input.coefficients.image.arithmetic ? reverted_input : input.pixels, converted);
  if (!pixels) return ::testing::AssertionFailure() << "pixels after -revert: " << pixels.message();
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult is_lossless_arithmetic_rewrite(const std::vector<uint8_t>& input,
                                                          const std::vector<uint8_t>& output) {
  return is_lossless_arithmetic_rewrite(RewriteReference(input), output);
}

::testing::AssertionResult has_restart_intervals(const std::vector<uint8_t>& output,
                                                 const std::string& restart) {
  const ReadResult read = read_coefficient_image(output);
  if (!read.ok) return ::testing::AssertionFailure() << "output unreadable: " << read.error_text;
  const CoefficientImage& image = read.image;
  int h_max = 1, v_max = 1;
  for (const ComponentCoefficients& c : image.components) {
    h_max = std::max(h_max, c.h_sampling);
    v_max = std::max(v_max, c.v_sampling);
  }
  // A trailing B or b makes the number count MCUs, otherwise MCU rows. stoul stops at the letter,
  // so "8B" yields 8; restart must not be empty and has to start with a number above 0.
  const bool in_blocks = restart.back() == 'B' || restart.back() == 'b';
  const uint32_t n = uint32_t(std::stoul(restart));
  const std::vector<ScanHeader> scans = list_scans(output);
  if (scans.empty()) return ::testing::AssertionFailure() << "no scans";
  for (size_t s = 0; s < scans.size(); ++s) {
    const ScanHeader& scan = scans[s];
    uint32_t mcus_per_row = 0, mcu_rows = 0;
    // An MCU of a multi-component scan spans h_max by v_max blocks; in a single-component scan it
    // is one block, so the component's own counts apply. A 100x50 frame with 2x2 maximum sampling
    // has 7 by 4 MCUs interleaved, but 13 by 7 for a 2x2 component alone.
    if (scan.component_ids.size() > 1) {
      mcus_per_row = ceil_div(image.width, 8 * uint32_t(h_max));
      mcu_rows = ceil_div(image.height, 8 * uint32_t(v_max));
    } else {
      for (const ComponentCoefficients& c : image.components) {
        if (c.id == scan.component_ids[0]) {
          mcus_per_row = c.blocks_across;
          mcu_rows = c.blocks_down;
        }
      }
      if (mcus_per_row == 0)
        return ::testing::AssertionFailure() << "scan " << s << " names no frame component";
    }
    const uint32_t interval = in_blocks ? n : n * mcus_per_row;
    // No marker follows the last interval, hence the minus 1. With 7 by 4 MCUs, "1" gives an
    // interval of 7 and 28 / 7 - 1 = 3 markers; "5B" gives 6 intervals and 5 markers; an interval
    // of 28 or more gives none.
    const uint32_t markers = ceil_div(mcus_per_row * mcu_rows, interval) - 1;
    if (scan.restart_interval != interval || scan.restart_markers != markers) {
      return ::testing::AssertionFailure()
             << "scan " << s << " of " << scan.component_ids.size() << " components: interval "
             << scan.restart_interval << " with " << scan.restart_markers << " markers, expected " << interval
             << " with " << markers;
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace plorvex::test
