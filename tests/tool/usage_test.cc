/*
 * Checks the usage text, the version line and the choice of program name by comparing captured
 * output with reference strings. Printing the usage ends the run with status 1, while the version
 * line is written by a call that returns.
 */
#include "tool/usage.h"

#include <gtest/gtest.h>

#include <string>

#include "plorvex_version.h"
#include "tool_test_helpers.h"

namespace plorvex {
namespace {

TEST(UsageTest, TextNamesTheProgramAndEndsTheRun) {
  ToolSettings settings;
  const auto [status, text] = test::run_capturing_stderr([&] { print_usage(settings); });
  EXPECT_EQ(status, 1);
  EXPECT_EQ(text, test::expected_usage);

  settings.program_name = "/usr/bin/qx";
  const auto [status2, text2] = test::run_capturing_stderr([&] { print_usage(settings); });
  // The 35 characters are 7 for "usage: ", 11 for the path, 11 for " [switches]" and 6 for "
  // [inpu", enough to show the new name and the text after it.
  EXPECT_EQ(text2.substr(0, 35), "usage: /usr/bin/qx [switches] [inpu");
}

TEST(UsageTest, VersionLine) {
  testing::internal::CaptureStderr();
  write_version_line(stderr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            std::string("plorvex version ") + version_text + " (build " + build_date + ")\n");
  EXPECT_STREQ(package_name, "plorvex");
  EXPECT_EQ(std::string(build_date).size(), 8u);
}

TEST(ProgramNameTest, FallsBackWhenArgumentZeroIsMissing) {
  char empty[] = "";
  char named[] = "./qx";
  char* with_empty[] = {empty, nullptr};
  char* with_name[] = {named, nullptr};
  EXPECT_STREQ(choose_program_name(0, with_empty), "quelvix");
  EXPECT_STREQ(choose_program_name(1, with_empty), "quelvix");
  EXPECT_STREQ(choose_program_name(1, with_name), "./qx");
}

}  // namespace
}  // namespace plorvex
