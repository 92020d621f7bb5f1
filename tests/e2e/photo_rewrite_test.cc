// The conformance checks over real photographs. The photos are not part of the project
// (scripts/fetch_photos.sh obtains them); the test runs only when PLORVEX_PHOTOS names the
// folder that holds them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/coefficient_reader.h"
#include "support/rewrite_checks.h"
#include "support/scan_scripts.h"
#include "support/switch_sets.h"
#include "support/test_files.h"
#include "support/tool_runner.h"

namespace plorvex::test {
namespace {

TEST(PhotoRewrite, EveryPhotoKeepsCoefficientsAndPixels) {
  const char* folder = std::getenv("PLORVEX_PHOTOS");
  if (folder == nullptr || *folder == '\0') GTEST_SKIP() << "PLORVEX_PHOTOS is not set";
  std::vector<std::string> photos;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() == ".jpg") photos.push_back(entry.path().string());
  }
  std::sort(photos.begin(), photos.end());
  ASSERT_FALSE(photos.empty()) << "no .jpg files in " << folder;

  // Every set but -revert -optimize -restart 1: -best -restart 2 and -revert -arithmetic
  // -restart 1 already put restart intervals into the photos, and each run of a photo takes
  // seconds in the sanitizer build.
  const std::vector<const SwitchSet*> sets = coding_switch_sets_where(
      [](const SwitchSet& set) { return std::string(set.name) != "revert_optimize_restart"; });
  TempDir dir;
  const std::string script = dir.file("scans.txt");
  for (const std::string& photo : photos) {
    const std::vector<uint8_t> input = read_file(photo);
    const RewriteReference reference(input);
    const ReadResult& read = reference.coefficients;
    ASSERT_TRUE(read.ok) << photo << ": " << read.error_text;
    const int components = int(read.image.components.size());
    const std::string text = script_text(successive_script(components), components);
    write_file(script, std::vector<uint8_t>(text.begin(), text.end()));
    for (const SwitchSet* set : sets) {
      std::vector<std::string> arguments = set->arguments(script);
      std::string described = photo;
      for (const std::string& s : arguments) described += " " + s;
      SCOPED_TRACE(described);
      arguments.push_back(photo);
      const ToolRun result = run_quelvix(arguments);
      ASSERT_EQ(result.exit_status, 0) << result.errors;
      if (set->never_larger()) {
        EXPECT_LE(result.output.size(), input.size());
      }
      // Arithmetic-coded output is checked through its conversion back to Huffman coding.
      EXPECT_TRUE(set->arithmetic ? is_lossless_arithmetic_rewrite(reference, result.output)
                                  : is_lossless_rewrite(reference, result.output));
    }
  }
}

}  // namespace
}  // namespace plorvex::test
