// The search coding candidates on several threads must write what it writes on one: the same
// bytes, messages and exit status, whatever the thread count. Every fixture here is big
// enough for the threads to be used.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "plorvex/rewrite.h"
#include "support/test_files.h"
#include "support/tool_runner.h"

namespace plorvex::test {
namespace {

struct ThreadsCase {
  const char* file;
  std::vector<std::string> switches;
  int exit_status;
};

void PrintTo(const ThreadsCase& t, std::ostream* os) {
  *os << t.file;
  for (const std::string& s : t.switches) *os << ' ' << s;
}

class ParallelSearchTest : public ::testing::TestWithParam<ThreadsCase> {};

TEST_P(ParallelSearchTest, AnyThreadCountWritesTheOneThreadSearchsBytesAndMessages) {
  const ThreadsCase& t = GetParam();
  std::vector<std::string> arguments = t.switches;
  arguments.push_back(data_path(t.file));
  const ToolRun serial = run_quelvix(arguments, {}, {"QUELVIX_THREADS=1"});
  EXPECT_EQ(serial.exit_status, t.exit_status) << serial.errors;
  for (const char* threads : {"2", "5", "16"}) {
    const ToolRun run = run_quelvix(arguments, {}, {std::string("QUELVIX_THREADS=") + threads});
    EXPECT_EQ(run.exit_status, serial.exit_status) << threads;
    EXPECT_EQ(run.errors, serial.errors) << threads;
    EXPECT_TRUE(run.output == serial.output) << threads << " threads";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, ParallelSearchTest,
    ::testing::Values(ThreadsCase{"samples/rocket-640x427-baseline-444-icc.jpg", {}, 0},
                      ThreadsCase{"samples/rocket-640x427-baseline-444-icc.jpg", {"-restart", "1"}, 0},
                      ThreadsCase{"samples/rocket-640x427-baseline-444-icc.jpg", {"-grayscale"}, 0},
                      ThreadsCase{"generated/384x256x8_ycbcr_420_interleaved.jpg", {}, 0},
                      ThreadsCase{"generated/384x256x8_ycbcr_420_interleaved.jpg", {"-restart", "5b"}, 0},
                      // The first band scan cannot code one coefficient: the job reports it
                      // as the one-thread search does, and no thread prints anything.
                      ThreadsCase{"search/384x384x8_grayscale_out_of_range.jpg", {}, 1}));

// The library's threads option, which the Python keyword sets, chooses the same way.
TEST(ParallelSearch, LibraryThreadsOptionKeepsTheBytes) {
  const std::vector<uint8_t> input = read_file(data_path("generated/384x256x8_ycbcr_420_interleaved.jpg"));
  RewriteOptions options;
  options.threads = 1;
  const std::vector<uint8_t> serial = rewrite(input, options).output;
  for (int threads : {0, 3}) {
    options.threads = threads;
    EXPECT_TRUE(rewrite(input, options).output == serial) << threads;
  }
}

}  // namespace
}  // namespace plorvex::test
