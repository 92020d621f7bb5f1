// The crash corpus: every input that once broke the tool, or that a fuzzing run starts from,
// stays in tests/data/fuzz and is rewritten here in the main modes. The tool must end
// normally, with success, a warning or an error, and what it writes must read back.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/coefficient_reader.h"
#include "support/test_files.h"
#include "support/tool_runner.h"

namespace plorvex::test {
namespace {

constexpr int exit_error = 1;
constexpr int exit_warning = 2;

TEST(CrashCorpus, EveryFileEndsNormallyAndWhatIsWrittenReadsBack) {
  const std::vector<std::string> files = list_jpeg_files("fuzz");
  ASSERT_FALSE(files.empty());
  const std::vector<std::vector<std::string>> modes = {
      {}, {"-revert"}, {"-arithmetic"}, {"-rotate", "90", "-trim"}, {"-restart", "1", "-fastcrush"}};
  for (const std::string& name : files) {
    for (const std::vector<std::string>& mode : modes) {
      std::vector<std::string> arguments = mode;
      arguments.push_back(data_path(name));
      std::string what = name;
      for (const std::string& a : mode) what += " " + a;
      const ToolRun run = run_quelvix(arguments);
      ASSERT_EQ(run.signal, 0) << what;
      ASSERT_TRUE(run.exit_status == 0 || run.exit_status == exit_error || run.exit_status == exit_warning)
          << what << ": exit " << run.exit_status;
      if (run.exit_status == exit_error) {
        EXPECT_FALSE(run.errors.empty()) << what;
        continue;
      }
      const ReadResult back = read_coefficient_image(run.output);
      EXPECT_TRUE(back.ok) << what << ": " << back.error_text;
    }
  }
}

}  // namespace
}  // namespace plorvex::test
