// -best over every 8-bit Huffman test file: the output keeps every coefficient and pixel, is
// never larger than the default run, -fastcrush or -revert -optimize (nor than the input,
// which the size rule keeps), and combines with restarts, transforms and any thread count.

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

// The conformance images once (the other processes hold the same pictures), the generated
// sampling layouts and the photograph.
std::vector<std::string> huffman_inputs() {
  return rewritable_jpeg_files({"conformance/baseline", "generated", "samples"});
}

std::vector<uint8_t> rewritten(const std::string& path, std::vector<std::string> switches,
                               const std::vector<std::string>& environment = {}) {
  switches.push_back(path);
  const ToolRun run = run_quelvix(switches, {}, environment);
  EXPECT_EQ(run.exit_status, 0) << run.errors;
  return run.output;
}

class BestRewrite : public ::testing::TestWithParam<std::string> {};

TEST_P(BestRewrite, SmallestOfTheModesAndLossless) {
  const std::string path = data_path(GetParam());
  const std::vector<uint8_t> input = read_file(path);
  const std::vector<uint8_t> best = rewritten(path, {"-best"});
  EXPECT_TRUE(is_lossless_rewrite(input, best));
  EXPECT_LE(best.size(), input.size());
  for (const char* other : {"default", "fastcrush", "revert_optimize"}) {
    const std::vector<uint8_t> output = rewritten(path, coding_switch_set(other).switches);
    EXPECT_LE(best.size(), output.size()) << other;
  }
}

INSTANTIATE_TEST_SUITE_P(TestFiles, BestRewrite, ::testing::ValuesIn(huffman_inputs()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           std::string name = info.param;
                           for (char& ch : name) {
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

// Grayscale, 4:2:0 with partial edge MCUs, CMYK, and the photograph (large enough for the
// search's threads).
const char* const combination_inputs[] = {
    "conformance/baseline/13x13x8_grayscale.jpg",
    "generated/44x20x8_ycbcr_422.jpg",
    "conformance/baseline/32x32x8_cmyk.jpg",
    "samples/rocket-640x427-baseline-444-icc.jpg",
};

class BestCombination : public ::testing::TestWithParam<const char*> {};

TEST_P(BestCombination, SameBytesOnOneThread) {
  const std::string path = data_path(GetParam());
  EXPECT_EQ(rewritten(path, {"-best"}, {"QUELVIX_THREADS=1"}),
            rewritten(path, {"-best"}, {"QUELVIX_THREADS=4"}));
}

TEST_P(BestCombination, CombinesWithRestartsAndTransforms) {
  const std::string path = data_path(GetParam());
  const std::vector<uint8_t> input = read_file(path);
  const std::vector<uint8_t> restarted = rewritten(path, {"-best", "-restart", "1"});
  EXPECT_TRUE(is_lossless_rewrite(input, restarted));
  EXPECT_TRUE(has_restart_intervals(restarted, "1"));
  const std::vector<uint8_t> blocks = rewritten(path, {"-best", "-restart", "3B"});
  EXPECT_TRUE(is_lossless_rewrite(input, blocks));
  EXPECT_TRUE(has_restart_intervals(blocks, "3B"));

  // The same picture as the default run's transform, coded anew.
  const std::vector<std::string> turn = {"-copy", "all", "-rotate", "90", "-trim"};
  std::vector<std::string> best_turn = turn;
  best_turn.push_back("-best");
  const std::vector<uint8_t> expected = rewritten(path, turn);
  const std::vector<uint8_t> turned = rewritten(path, best_turn);
  EXPECT_TRUE(is_lossless_rewrite(expected, turned));
  EXPECT_LE(turned.size(), expected.size());
}

// A scan script, -fastcrush or -revert asks for a file that -best takes as its first candidate:
// the output is never larger than theirs. The scripts code one scan per component, for one,
// three and four components (the others are refused for the frame).
TEST_P(BestCombination, NeverLargerThanTheCodingAskedFor) {
  const std::string path = data_path(GetParam());
  const std::vector<uint8_t> input = read_file(path);
  const TempDir dir;
  std::vector<std::vector<std::string>> requests = {{"-fastcrush"}, {"-revert"}};
  for (const std::string text : {"0;", "0; 1; 2;", "0; 1; 2; 3;"}) {
    const std::string script = dir.file("script" + std::to_string(requests.size()) + ".txt");
    write_file(script, std::vector<uint8_t>(text.begin(), text.end()));
    requests.push_back({"-scans", script});
  }
  int compared = 0;
  for (const std::vector<std::string>& asked : requests) {
    std::vector<std::string> arguments = asked;
    arguments.push_back(path);
    const ToolRun plain = run_quelvix(arguments);
    if (plain.exit_status != 0) continue;  // a script for another component count
    std::vector<std::string> with_best = asked;
    with_best.push_back("-best");
    const std::vector<uint8_t> best = rewritten(path, with_best);
    EXPECT_TRUE(is_lossless_rewrite(input, best)) << asked[0];
    EXPECT_LE(best.size(), plain.output.size()) << asked[0];
    ++compared;
  }
  EXPECT_EQ(compared, 3);  // -fastcrush, -revert and the one script that fits
}

INSTANTIATE_TEST_SUITE_P(Files, BestCombination, ::testing::ValuesIn(combination_inputs));

bool has_jfif(const std::vector<uint8_t>& file) {
  for (const Segment& segment : list_segments(file)) {
    if (segment.marker == 0xE0 && segment.payload.size() >= 5 && segment.payload[0] == 'J' &&
        segment.payload[1] == 'F' && segment.payload[2] == 'I' && segment.payload[3] == 'F') {
      return true;
    }
  }
  return false;
}

// -best leaves out the writer's JFIF marker only where it says what its absence means; a
// kept input marker and the other modes' files are untouched.
TEST(BestJfif, LeftOutOnlyWhenItSaysNothing) {
  struct Case {
    const char* file;
    std::vector<std::string> switches;
    bool jfif;
  };
  const Case cases[] = {
      {"conformance/baseline/8x8x8_grayscale.jpg", {"-best"}, false},
      {"generated/44x20x8_ycbcr_422.jpg", {"-best"}, false},
      {"conformance/baseline/8x8x8_grayscale.jpg", {}, true},
      {"conformance/baseline/8x8x8_grayscale.jpg", {"-revert", "-optimize"}, true},
      {"conformance/baseline/8x8x8_grayscale.jpg", {"-best", "-copy", "all"}, true},  // the user's
      {"samples/rocket-640x427-baseline-444-icc.jpg", {"-best"}, true},               // 72 dpi
  };
  for (const Case& test : cases) {
    const std::string path = data_path(test.file);
    const std::vector<uint8_t> output = rewritten(path, test.switches);
    EXPECT_EQ(has_jfif(output), test.jfif) << test.file << " " << test.switches.size();
    EXPECT_TRUE(is_lossless_rewrite(read_file(path), output)) << test.file;
  }
}

// Tables defined once for several users: later progressive scans of the photograph code with
// a table an earlier scan defined, and the components of a file whose two quantization
// tables hold the same values take one of them.
TEST(BestTables, DefinedOnceForSeveralUsers) {
  const std::string photo = data_path("samples/rocket-640x427-baseline-444-icc.jpg");
  const std::vector<uint8_t> best = rewritten(photo, {"-best"});
  EXPECT_TRUE(is_lossless_rewrite(read_file(photo), best));
  int scans = 0;
  int scans_without_tables = 0;
  uint8_t previous = 0;
  for (const Segment& segment : list_segments(best)) {
    if (segment.marker == 0xDA) {
      ++scans;
      if (previous != 0xC4) ++scans_without_tables;
    }
    previous = segment.marker;
  }
  EXPECT_GT(scans, 1);
  EXPECT_GT(scans_without_tables, 0);

  auto quant_tables = [](const std::vector<uint8_t>& file) {
    size_t values = 0;
    for (const Segment& segment : list_segments(file)) {
      if (segment.marker == 0xDB) values += segment.payload.size();
    }
    return values / 65;  // 8-bit tables: a precision and number byte and 64 values each
  };
  const std::string twins = data_path("conformance/baseline/32x32x8_ycbcr.jpg");
  EXPECT_EQ(quant_tables(rewritten(twins, {})), 2U);
  const std::vector<uint8_t> shared = rewritten(twins, {"-best"});
  EXPECT_EQ(quant_tables(shared), 1U);
  EXPECT_TRUE(is_lossless_rewrite(read_file(twins), shared));
}

}  // namespace
}  // namespace plorvex::test
