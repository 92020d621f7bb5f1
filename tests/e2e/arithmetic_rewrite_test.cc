// Arithmetic coding through the tool: every 8-bit conformance file, whatever its own coding,
// rewritten with arithmetic coding under the tuned defaults (with and without the scan
// search), the standard defaults, restart intervals and a scan script keeps every
// coefficient, and its conversion back to Huffman coding decodes to the input's pixels.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/coefficient_reader.h"
#include "support/jpeg_segments.h"
#include "support/rewrite_checks.h"
#include "support/scan_scripts.h"
#include "support/switch_sets.h"
#include "support/test_files.h"
#include "support/tool_runner.h"

namespace plorvex::test {
namespace {

std::vector<const SwitchSet*> arithmetic_switch_sets() {
  return coding_switch_sets_where([](const SwitchSet& set) { return set.arithmetic; });
}

std::vector<std::string> eight_bit_inputs() {
  return rewritable_jpeg_files({"conformance/baseline", "conformance/extended_huffman",
                                "conformance/extended_arithmetic", "conformance/progressive_huffman",
                                "conformance/progressive_arithmetic", "generated"});
}

class ArithmeticRewrite : public ::testing::TestWithParam<std::tuple<std::string, const SwitchSet*>> {};

// Checks one run of the tool on `input` (the file `original`'s coefficients) with a switch
// set; `must_write` says the tool may not keep the input instead of its own file.
void check_run(const SwitchSet& set, const std::vector<uint8_t>& original, const std::vector<uint8_t>& input,
               bool must_write) {
  const ReadResult read = read_coefficient_image(input);
  ASSERT_TRUE(read.ok) << read.error_text;
  const int components = int(read.image.components.size());

  TempDir dir;
  if (set.script) {
    const std::string text = script_text(successive_script(components), components);
    write_file(dir.file("scans.txt"), std::vector<uint8_t>(text.begin(), text.end()));
  }
  const ToolRun run = run_quelvix(set.arguments(dir.file("scans.txt")), input);
  ASSERT_EQ(run.exit_status, 0) << run.errors;
  EXPECT_EQ(run.errors, "");
  EXPECT_TRUE(is_lossless_arithmetic_rewrite(original, run.output));
  if (!must_write && run.output == input) return;  // the tuned defaults kept the smaller input

  const ReadResult written = read_coefficient_image(run.output);
  ASSERT_TRUE(written.ok) << written.error_text;
  EXPECT_TRUE(written.image.arithmetic);
  ASSERT_TRUE(set.progressive.has_value());
  EXPECT_EQ(written.image.progressive, *set.progressive);
  if (set.restart != nullptr) {
    EXPECT_TRUE(has_restart_intervals(run.output, set.restart));
  }
  if (set.script) {
    const std::vector<ScriptScan> expected = successive_script(components);
    const std::vector<ScanHeader> scans = list_scans(run.output);
    ASSERT_EQ(scans.size(), expected.size());
    for (size_t i = 0; i < scans.size(); ++i) {
      EXPECT_EQ(scans[i].component_ids.size(), expected[i].dc ? size_t(components) : 1u) << "scan " << i;
      EXPECT_EQ(std::vector<int>({scans[i].Ss, scans[i].Se, scans[i].Ah, scans[i].Al}),
                std::vector<int>({expected[i].Ss, expected[i].Se, expected[i].Ah, expected[i].Al}))
          << "scan " << i;
    }
  }
}

TEST_P(ArithmeticRewrite, KeepsCoefficientsAndConvertsBackToThePixels) {
  const std::string& name = std::get<0>(GetParam());
  const SwitchSet& set = *std::get<1>(GetParam());
  const std::vector<uint8_t> original = read_file(data_path(name));
  {
    SCOPED_TRACE("the file itself");
    check_run(set, original, original, !set.tuned);
  }
  if (!set.tuned) return;
  // Most of these small files are smaller than any arithmetic rewrite of them, so the tuned
  // runs keep them. A copy with standard Huffman tables is always beaten: the arithmetic
  // file is then written.
  const ToolRun standard = run_quelvix({"-revert", data_path(name)});
  ASSERT_EQ(standard.exit_status, 0) << standard.errors;
  SCOPED_TRACE("its copy with standard tables");
  check_run(set, original, standard.output, true);
}

std::string test_name(const ::testing::TestParamInfo<ArithmeticRewrite::ParamType>& info) {
  return file_test_name(std::get<0>(info.param), std::get<1>(info.param)->name);
}

INSTANTIATE_TEST_SUITE_P(AllSwitchSets, ArithmeticRewrite,
                         ::testing::Combine(::testing::ValuesIn(eight_bit_inputs()),
                                            ::testing::ValuesIn(arithmetic_switch_sets())),
                         test_name);

// The search codes arithmetic candidates like Huffman ones: starting from a copy with
// standard Huffman tables (which every arithmetic run beats, so its own file is written),
// the scans it keeps, the fixed progression and the sequential scan each carry the interval
// and the RSTn markers of their own MCU geometry, in a 4:2:0 image whose interleaved and
// single-component scans need different intervals.
TEST(ArithmeticRestartIntervals, SearchedAndFixedScansCarryTheirOwnInterval) {
  const std::string yuv420 = data_path("conformance/baseline/32x32x8_ycbcr_2x2_1x1_1x1_interleaved.jpg");
  const std::vector<uint8_t> original = read_file(yuv420);
  const ToolRun standard = run_quelvix({"-revert", yuv420});
  ASSERT_EQ(standard.exit_status, 0) << standard.errors;
  const std::vector<std::vector<std::string>> cases = {{"-arithmetic"},
                                                       {"-arithmetic", "-fastcrush"},
                                                       {"-revert", "-arithmetic"},
                                                       {"-revert", "-arithmetic", "-progressive"}};
  for (const std::string restart : {"1", "2B"}) {
    for (const std::vector<std::string>& switches : cases) {
      std::string described = "-restart " + restart;
      for (const std::string& s : switches) described += " " + s;
      SCOPED_TRACE(described);
      std::vector<std::string> arguments = switches;
      arguments.insert(arguments.end(), {"-restart", restart});
      const ToolRun run = run_quelvix(arguments, standard.output);
      ASSERT_EQ(run.exit_status, 0) << run.errors;
      EXPECT_LT(run.output.size(), standard.output.size());
      EXPECT_TRUE(is_lossless_arithmetic_rewrite(original, run.output));
      EXPECT_TRUE(has_restart_intervals(run.output, restart));
    }
  }
}

}  // namespace
}  // namespace plorvex::test
