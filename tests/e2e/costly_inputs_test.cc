// Tiny files that declare huge frames (tests/data/costly): the default run must give the
// same bytes, messages and status as a full rewrite would, without coding the tens of
// millions of empty blocks (which took half a minute each).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_files.h"
#include "support/tool_runner.h"

namespace plorvex::test {
namespace {

TEST(CostlyInputs, RewritesThatCannotBeSmallerKeepTheInput) {
  // Even one bit a block for the 33 million blocks is far more than these files hold.
  for (const char* name : {"costly/huge_huffman.jpg", "costly/huge_refinements.jpg"}) {
    const std::vector<uint8_t> input = read_file(data_path(name));
    const ToolRun run = run_quelvix({data_path(name)});
    EXPECT_EQ(run.exit_status, 2) << name;
    EXPECT_EQ(run.errors, "Corrupt JPEG data: bad Huffman code\n") << name;
    EXPECT_EQ(run.output, input) << name;
  }
}

TEST(CostlyInputs, CoefficientsTheWriterCannotCodeStillStopTheRun) {
  // DC values up to 16376: no progressive scan can code them, so the rewrite fails as it
  // always did, rather than the input being kept.
  const ToolRun run = run_quelvix({data_path("costly/huge_out_of_range.jpg")});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.errors, "Corrupt JPEG data: premature end of data segment\nDCT coefficient out of range\n");
  EXPECT_TRUE(run.output.empty());
}

}  // namespace
}  // namespace plorvex::test
