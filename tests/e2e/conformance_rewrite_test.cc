// Runs the tool over every 8-bit Huffman conformance file with each main switch set and
// checks that the output keeps every coefficient and every pixel.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/coefficient_reader.h"
#include "support/jpeg_segments.h"
#include "support/rewrite_checks.h"
#include "support/switch_sets.h"
#include "support/test_files.h"
#include "support/tool_runner.h"

namespace plorvex::test {
namespace {

// The Huffman-coded sets, but for -best's, which its own test runs over these files.
std::vector<const SwitchSet*> huffman_switch_sets() {
  return coding_switch_sets_where(
      [](const SwitchSet& set) { return !set.arithmetic && !set.has_switch("-best"); });
}

// Grayscale in every size from 1x1 to 16x16 and 32x32; YCbCr 4:4:4, 4:2:0 and 2x2/2x1/1x2;
// RGB and CMYK; each interleaved and as one scan per component; restarts, comments;
// the generated 4:2:2, 4:1:1 and 4:4:0 files with partial edge MCUs; and a photograph.
std::vector<std::string> huffman_inputs() {
  return rewritable_jpeg_files({"conformance/baseline", "conformance/extended_huffman",
                                "conformance/progressive_huffman", "generated", "samples"});
}

bool has_progressive_frame(const std::vector<uint8_t>& bytes) {
  const ReadResult read = read_coefficient_image(bytes);
  return read.ok && read.image.progressive;
}

class ConformanceRewrite : public ::testing::TestWithParam<std::tuple<std::string, const SwitchSet*>> {};

TEST_P(ConformanceRewrite, KeepsCoefficientsAndPixels) {
  const std::string& name = std::get<0>(GetParam());
  const SwitchSet& set = *std::get<1>(GetParam());
  ASSERT_TRUE(set.progressive.has_value());
  const std::vector<uint8_t> input = read_file(data_path(name));
  const RewriteReference reference(input);

  std::vector<std::string> arguments = set.switches;
  arguments.push_back(data_path(name));
  const ToolRun run = run_quelvix(arguments);
  ASSERT_EQ(run.exit_status, 0) << run.errors;
  EXPECT_EQ(run.errors, "");
  EXPECT_TRUE(is_lossless_rewrite(reference, run.output));

  const bool kept_input = run.output == input;
  if (set.never_larger()) {
    EXPECT_LE(run.output.size(), input.size());
  }
  if (!kept_input || !set.tuned) {
    EXPECT_EQ(has_progressive_frame(run.output), *set.progressive);
  }
  if (set.restart != nullptr) {
    for (const ScanHeader& scan : list_scans(run.output)) EXPECT_GT(scan.restart_interval, 0u);
  }
  if (!set.standard_tables) return;

  // Most of these small files already carry optimal tables, so the tuned runs above often
  // keep them. This copy with standard tables is always beaten: the new progressive file is
  // then written, whatever the layout.
  for (const SwitchSet* tuning : huffman_switch_sets()) {
    if (!tuning->tuned) continue;
    SCOPED_TRACE(tuning->name);
    const ToolRun tuned = run_quelvix(tuning->switches, run.output);
    ASSERT_EQ(tuned.exit_status, 0) << tuned.errors;
    EXPECT_LT(tuned.output.size(), run.output.size());
    EXPECT_TRUE(has_progressive_frame(tuned.output));
    EXPECT_TRUE(is_lossless_rewrite(reference, tuned.output));
  }
}

std::string test_name(const ::testing::TestParamInfo<ConformanceRewrite::ParamType>& info) {
  return file_test_name(std::get<0>(info.param), std::get<1>(info.param)->name);
}

INSTANTIATE_TEST_SUITE_P(AllSwitchSets, ConformanceRewrite,
                         ::testing::Combine(::testing::ValuesIn(huffman_inputs()),
                                            ::testing::ValuesIn(huffman_switch_sets())),
                         test_name);

}  // namespace
}  // namespace plorvex::test
