// Every prefix of a small file, fed to the tool: it must stop with a clean error (status 1)
// or finish with a warning (status 2) and a file of the original frame that reads without
// warnings; it must never crash, hang or report success.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/coefficient_reader.h"
#include "support/test_files.h"
#include "support/tool_runner.h"

namespace plorvex::test {
namespace {

const uint8_t sos[2] = {0xFF, 0xDA};

class TruncationSweep : public ::testing::TestWithParam<const char*> {};

TEST_P(TruncationSweep, EveryPrefixEndsInAnErrorOrAWarning) {
  const std::vector<uint8_t> file = read_file(data_path(GetParam()));
  const ReadResult whole = read_coefficient_image(file);
  ASSERT_TRUE(whole.ok) << whole.error_text;
  // Every cut inside the headers and just after the first SOS, then every third byte of
  // the scans (each run costs a process); the last two bytes are EOI and stay away.
  // Cuts alternate between the tuned defaults and -revert, which always writes a new file.
  const size_t first_scan = size_t(std::search(file.begin(), file.end(), sos, sos + 2) - file.begin());
  std::vector<size_t> lengths;
  for (size_t length = 0; length + 2 <= file.size(); length += length < first_scan + 32 ? 1 : 3) {
    lengths.push_back(length);
  }
  for (size_t i = 0; i < lengths.size(); ++i) {
    const size_t length = lengths[i];
    SCOPED_TRACE("first " + std::to_string(length) + " bytes");
    const std::vector<uint8_t> prefix(file.begin(), file.begin() + long(length));
    const std::vector<std::string> switches =
        i % 2 == 0 ? std::vector<std::string>{} : std::vector<std::string>{"-revert"};
    const ToolRun run = run_quelvix(switches, prefix);
    ASSERT_EQ(run.signal, 0) << run.errors;
    ASSERT_TRUE(run.exit_status == 1 || run.exit_status == 2) << "status " << run.exit_status << "\n"
                                                              << run.errors;
    if (run.exit_status == 1) {
      EXPECT_TRUE(run.output.empty());
      continue;
    }
    EXPECT_NE(run.errors.find("Premature end of JPEG file"), std::string::npos) << run.errors;
    // The tuned defaults write the input itself when it is the smaller file, even a
    // truncated one.
    if (switches.empty() && run.output == prefix) continue;
    const ReadResult read = read_coefficient_image(run.output);
    ASSERT_TRUE(read.ok) << read.error_text;
    EXPECT_EQ(read.image.warnings, 0);
    EXPECT_EQ(read.image.width, whole.image.width);
    EXPECT_EQ(read.image.height, whole.image.height);
    EXPECT_EQ(read.image.components.size(), whole.image.components.size());
  }
}

INSTANTIATE_TEST_SUITE_P(
    SmallFiles, TruncationSweep,
    ::testing::Values("conformance/baseline/32x32x8_ycbcr_2x2_1x1_1x1_interleaved.jpg",
                      "conformance/baseline/32x32x8_restarts.jpg",
                      "conformance/progressive_huffman/32x32x8_ycbcr_2x2_1x1_1x1.jpg",
                      "conformance/progressive_huffman/32x32x8_grayscale_successive.jpg"),
    [](const ::testing::TestParamInfo<const char*>& info) {
      std::string name = info.param;
      name = name.substr(name.find('/') + 1);
      name = name.substr(0, name.size() - 4);
      for (char& c : name) {
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
      }
      return name;
    });

}  // namespace
}  // namespace plorvex::test
