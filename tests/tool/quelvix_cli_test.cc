// The built quelvix as a user runs it: its texts and exit statuses byte for byte, and the
// output file handling (a failed run leaves the target alone; a failed write is an error).

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <string>
#include <vector>

#include "plorvex_version.h"
#include "support/rewrite_checks.h"
#include "support/test_files.h"
#include "support/tool_runner.h"
#include "tool_test_helpers.h"

namespace plorvex {
namespace {

using test::ToolRun;

const std::string program = PLORVEX_QUELVIX;
const std::string sample = test::data_path("conformance/baseline/32x32x8_ycbcr.jpg");

struct TextCase {
  std::vector<std::string> args;
  int status;
  std::string errors;
  std::string output = "";
};

TEST(QuelvixCliTest, MessagesAndStatuses) {
  test::ScratchDir dir;
  dir.write("empty.icc", "");
  const std::string usage = test::usage_for(program);
  const std::string help = usage + test::expected_further_switches;
  const std::string version =
      std::string("plorvex version ") + version_text + " (build " + build_date + ")\n";
  const TextCase cases[] = {
      {{"-version"}, 0, version},
      {{"-vers", "-bogus", "a", "b"}, 0, version},
      // Asked for, the version line and the usage text go to standard output, the help with
      // the switches beyond the usage text.
      {{"--version", "-bogus"}, 0, "", version},
      {{"--help"}, 0, "", help},
      {{"-help", "a", "b"}, 0, "", help},
      {{"-h"}, 0, "", help},
      {{"-copy", "all", "-he"}, 0, "", help},
      {{"a", "b"}, 1, program + ": only one input file\n" + usage},
      {{"x", "-version"}, 1, program + ": switches go before the input file\n" + usage},
      {{"x", "--copy", "all"}, 1, program + ": switches go before the input file\n" + usage},
      {{"x", "-"}, 1, program + ": only one input file\n" + usage},
      {{"--", "x", "-copy"}, 1, program + ": only one input file\n" + usage},
      {{"--", "-copy"}, 1, program + ": can't open -copy for reading: No such file or directory\n"},
      {{"--", "-"}, 1, program + ": can't open - for reading: No such file or directory\n"},
      {{"-"}, 1, "Empty input file\n"},
      {{"-rot", "90", "-flip", "h", "x"},
       1,
       program + ": can only do one image transformation at a time\n" + usage},
      // A usage error names what was wrong on one line before the usage text.
      {{"-bogus"}, 1, program + ": unknown switch '-bogus'\n" + usage},
      {{"--helpful"}, 1, program + ": unknown switch '--helpful'\n" + usage},
      {{"-restart", "65536", "x"},
       1,
       program + ": -restart needs a number from 0 to 65535 (MCU rows, or MCUs with B), not '65536'\n" +
           usage},
      {{"-re", "-1", "x"},
       1,
       program + ": -restart needs a number from 0 to 65535 (MCU rows, or MCUs with B), not '-1'\n" + usage},
      {{"-outfile"}, 1, program + ": -outfile needs a file name\n" + usage},
      {{"-rot", "45", "x"}, 1, program + ": -rotate needs 90, 180 or 270, not '45'\n" + usage},
      {{"-rot"}, 1, program + ": -rotate needs 90, 180 or 270\n" + usage},
      {{"-flip", "diagonal"}, 1, program + ": -flip needs horizontal or vertical, not 'diagonal'\n" + usage},
      {{"-copy", ""}, 1, program + ": -copy needs none, comments or all, not ''\n" + usage},
      {{"-max", "lots"},
       1,
       program + ": -maxmemory needs a number (thousands of bytes, or millions with M), not 'lots'\n" +
           usage},
      {{"-crop"}, 1, program + ": -crop needs WxH+X+Y\n" + usage},
      {{"-icc", "/nonexistent", "x"}, 1, program + ": can't open x for reading: No such file or directory\n"},
      {{"-icc", "/nonexistent", sample}, 1, program + ": can't open /nonexistent\n"},
      {{"-icc", dir.path("empty.icc"), sample},
       1,
       program + ": can't determine size of " + dir.path("empty.icc") + "\n"},
      {{"/nonexistent/in.jpg"},
       1,
       program + ": can't open /nonexistent/in.jpg for reading: No such file or directory\n"},
      {{test::data_path("conformance")},
       1,
       program + ": " + test::data_path("conformance") +
           " is a folder (-recursive walks folders, with -inplace or -dryrun)\n"},
      // A crop that does not fit names the picture's size, after the transform when there is one.
      {{"-crop", "16x40+0+0", sample},
       1,
       "Invalid crop request: 16x40+0+0 is not inside the 32x32 picture\n"},
      {{"-rot", "90", "-crop", "8fx8-40+0", sample},
       1,
       "Invalid crop request: 8fx8-40+0 is not inside the 32x32 picture (its size after the transform)\n"},
      {{"-outfile", "/nonexistent/out.jpg", sample},
       1,
       program + ": can't open /nonexistent/out.jpg for writing: can't create a temporary file in folder "
                 "/nonexistent: No such file or directory\n"},
      {{}, 1, "Empty input file\n"},
  };
  for (const TextCase& k : cases) {
    const ToolRun run = test::run_quelvix(k.args);
    const std::string label = ::testing::PrintToString(k.args);
    EXPECT_EQ(run.exit_status, k.status) << label;
    EXPECT_EQ(run.errors, k.errors) << label;
    EXPECT_EQ(std::string(run.output.begin(), run.output.end()), k.output) << label;
  }
}

// Image data is never poured onto a terminal; everything else that goes there still does,
// and an input that fails says so before the output is considered.
TEST(QuelvixCliTest, RefusesToWriteImageDataToATerminal) {
#ifdef _WIN32
  GTEST_SKIP() << "needs a pseudo-terminal, which Windows does not have";
#else
  test::ScratchDir dir;
  const std::string refusal =
      program + ": refusing to write image data to a terminal; use -outfile or redirect standard output\n";
  const ToolRun refused = test::run_quelvix_on_terminal({sample});
  EXPECT_EQ(refused.exit_status, 1);
  EXPECT_EQ(refused.errors, refusal);
  EXPECT_TRUE(refused.output.empty());
  EXPECT_EQ(test::run_quelvix_on_terminal({"-revert", sample}).errors, refusal);

  const ToolRun to_file = test::run_quelvix_on_terminal({"-outfile", dir.path("out.jpg"), sample});
  EXPECT_EQ(to_file.exit_status, 0) << to_file.errors;
  EXPECT_TRUE(test::is_lossless_rewrite(test::read_file(sample), test::read_file(dir.path("out.jpg"))));

  const ToolRun help = test::run_quelvix_on_terminal({"--help"});
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_EQ(help.errors, "");
  const ToolRun empty_input = test::run_quelvix_on_terminal({});
  EXPECT_EQ(empty_input.exit_status, 1);
  EXPECT_EQ(empty_input.errors, "Empty input file\n");

  // Keyboard to screen: refused before anything is read, not after the typing has ended.
  const ToolRun from_keyboard = test::run_quelvix_on_terminal({}, true);
  EXPECT_EQ(from_keyboard.exit_status, 1);
  EXPECT_EQ(from_keyboard.errors, refusal);
  const ToolRun keyboard_to_file = test::run_quelvix_on_terminal({"-outfile", dir.path("typed.jpg")}, true);
  EXPECT_EQ(keyboard_to_file.errors, "Empty input file\n");
#endif
}

// The habits of other command-line tools reach the same rewrite: two-dash switches, "-" for
// standard input, "--" before a file whose name begins with "-"; and any -threads writes the
// same bytes.
TEST(QuelvixCliTest, GnuFormsAndThreadsWriteTheSameFile) {
  const std::string photo = test::data_path("samples/rocket-640x427-baseline-444-icc.jpg");
  const std::vector<uint8_t> input = test::read_file(photo);
  const ToolRun expected = test::run_quelvix({"-copy", "all", photo});
  ASSERT_EQ(expected.exit_status, 0) << expected.errors;
  const std::vector<std::pair<std::vector<std::string>, std::vector<uint8_t>>> runs = {
      {{"--copy", "all", photo}, {}},
      {{"--co", "a", "-"}, input},
      {{"-copy", "all", "-threads", "1", photo}, {}},
      {{"-copy", "all", "--threads", "3", photo}, {}},
  };
  for (const auto& [args, standard_input] : runs) {
    const ToolRun run = test::run_quelvix(args, standard_input);
    EXPECT_EQ(run.exit_status, 0) << run.errors;
    EXPECT_TRUE(run.output == expected.output) << ::testing::PrintToString(args);
  }
#ifndef _WIN32  // run from the file's folder by a POSIX shell
  test::ScratchDir dir;
  test::write_file(dir.path("-x.jpg"), input);
  const std::string command =
      "cd '" + dir.path("") + "' && '" + program + "' --copy all --outfile -y.jpg -- -x.jpg";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_TRUE(test::read_file(dir.path("-y.jpg")) == expected.output);
#endif
}

// On a terminal a usage error keeps its reason on screen: the reason and a pointer to
// --help, not the usage text (which a pipe, as in the cases above, still gets).
TEST(QuelvixCliTest, UsageErrorOnATerminalIsShort) {
#ifdef _WIN32
  GTEST_SKIP() << "needs a pseudo-terminal, which Windows does not have";
#else
  const std::string hint = "Try 'quelvix --help' for more information.\r\n";
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"-bogus"}, program + ": unknown switch '-bogus'\r\n" + hint},
      {{"a", "b"}, program + ": only one input file\r\n" + hint},
      {{"-rot", "90", "-flip", "h", "x"},
       program + ": can only do one image transformation at a time\r\n" + hint},
  };
  for (const auto& [args, errors] : cases) {
    const ToolRun run = test::run_quelvix_with_errors_on_terminal(args);
    EXPECT_EQ(run.exit_status, 1) << errors;
    EXPECT_EQ(run.errors, errors);
  }
#endif
}

// A run that fails after the output has been opened must not touch the target, even when
// the target is the input itself.
TEST(QuelvixCliTest, FailedRunLeavesTheTargetUnchanged) {
  test::ScratchDir dir;
  const std::vector<uint8_t> original = test::read_file(sample);
  const std::string image = dir.path("image.jpg");
  test::write_file(image, original);
  dir.write("bad_values.txt", "0: 5 1 0 0;");  // parses, but is no valid progression
  dir.write("bad_syntax.txt", "0 1 2 3 4;");   // does not parse
  const std::vector<std::vector<std::string>> failing = {
      {"-scans", dir.path("bad_values.txt"), "-outfile", image, image},
      {"-revert", "-scans", dir.path("bad_values.txt"), "-outfile", image, image},
      {"-scans", dir.path("bad_syntax.txt"), "-outfile", image, image},
  };
  for (const auto& args : failing) {
    const ToolRun run = test::run_quelvix(args);
    EXPECT_EQ(run.exit_status, 1) << ::testing::PrintToString(args) << run.errors;
    EXPECT_EQ(test::read_file(image), original) << ::testing::PrintToString(args);
    EXPECT_EQ(dir.entries().size(), 3u) << "a temporary file was left behind";
  }
  // The same job that succeeds replaces the input with a lossless rewrite.
  const ToolRun run = test::run_quelvix({"-outfile", image, image});
  EXPECT_EQ(run.exit_status, 0) << run.errors;
  EXPECT_TRUE(test::is_lossless_rewrite(original, test::read_file(image)));
  EXPECT_EQ(dir.entries().size(), 3u);
}

TEST(QuelvixCliTest, CorruptDataWarnsAndExitsWithTwo) {
  std::vector<uint8_t> truncated = test::read_file(sample);
  truncated.resize(truncated.size() / 2);
  const ToolRun run = test::run_quelvix({}, truncated);
  EXPECT_EQ(run.exit_status, 2);
  EXPECT_EQ(run.errors, "Premature end of JPEG file\n");
  EXPECT_FALSE(run.output.empty());
}

// The default run writes whichever is smaller, the rewrite or the input; -revert always
// writes the rewrite.
TEST(QuelvixCliTest, LargerRewriteGivesTheInputUnchanged) {
  // A tiny file whose progressive rewrite, with its tables per scan, is larger than it.
  const std::string tiny = test::data_path("conformance/baseline/32x32x8_grayscale.jpg");
  const std::vector<uint8_t> input = test::read_file(tiny);
  const ToolRun by_default = test::run_quelvix({tiny});
  EXPECT_EQ(by_default.exit_status, 0) << by_default.errors;
  EXPECT_EQ(by_default.output, input);
  const ToolRun reverted = test::run_quelvix({"-revert", "-optimize", "-progressive", tiny});
  EXPECT_EQ(reverted.exit_status, 0) << reverted.errors;
  EXPECT_GT(reverted.output.size(), input.size());
  EXPECT_TRUE(test::is_lossless_rewrite(input, reverted.output));
}

// The input is kept only when it holds what was asked for: a new profile, dropped markers or
// a transformed picture always come from the rewrite, even when it is larger.
TEST(QuelvixCliTest, RequestedChangesAreNeverReplacedByTheInput) {
  test::ScratchDir dir;
  const std::string tiny = test::data_path("conformance/baseline/32x32x8_grayscale.jpg");
  const std::vector<uint8_t> input = test::read_file(tiny);
  test::write_file(dir.path("p.icc"), test::make_icc_profile(4000));
  for (const std::vector<std::string>& request : std::vector<std::vector<std::string>>{
           {"-icc", dir.path("p.icc")}, {"-copy", "none"}, {"-rotate", "180"}, {"-crop", "16x16"}}) {
    std::vector<std::string> arguments = request;
    arguments.push_back(tiny);
    const ToolRun run = test::run_quelvix(arguments);
    EXPECT_EQ(run.exit_status, 0) << run.errors;
    EXPECT_NE(run.output, input) << request[0];
  }
}

#ifndef _WIN32
// Runs quelvix through the shell so that standard output can be a device.
std::pair<int, std::string> run_with_shell(const std::string& arguments, const test::ScratchDir& dir) {
  const std::string errors = dir.path("stderr.txt");
  const std::string command = "'" + program + "' " + arguments + " 2>'" + errors + "'";
  const int status = std::system(command.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, test::read_text(errors)};
}
#endif

TEST(QuelvixCliTest, FailedWriteIsAnError) {
#ifdef _WIN32
  GTEST_SKIP() << "needs a full device (/dev/full) and a POSIX shell";
#else
  test::ScratchDir dir;
  const std::string in = "'" + sample + "'";
  auto [status, errors] = run_with_shell(in + " >/dev/full", dir);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(errors, program + ": can't write to stdout\n");
  std::tie(status, errors) = run_with_shell("--help >/dev/full", dir);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(errors, program + ": can't write to stdout\n");
  std::tie(status, errors) = run_with_shell("-outfile /dev/full " + in, dir);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(errors, program + ": can't write to /dev/full\n");
  // The stream destination reports the failure itself.
  std::tie(status, errors) = run_with_shell("-revert " + in + " >/dev/full", dir);
  EXPECT_EQ(status, 1) << errors;
#endif
}

// Inputs that never end, or seem not to: the run stops with the message for data that is
// not a JPEG file, or at the memory limit for data that might be one.
TEST(QuelvixCliTest, EndlessInputsStop) {
#ifdef _WIN32
  GTEST_SKIP() << "needs /dev/zero and a POSIX shell";
#else
  test::ScratchDir dir;
  const std::string sparse = dir.path("sparse.jpg");
  test::write_file(sparse, {});
  ASSERT_EQ(::truncate(sparse.c_str(), off_t{2} << 30), 0);  // 2 GB of zeros, no disk used
  const std::string not_jpeg = "Not a JPEG file: starts with 0x00 0x00\n";
  const std::string endless_jpeg = "{ printf '\\377\\330'; cat /dev/zero; } | ";
  const std::pair<std::string, std::string> cases[] = {
      {"'" + program + "' /dev/zero", not_jpeg},
      {"'" + program + "' '" + sparse + "'", not_jpeg},
      {"cat /dev/zero | '" + program + "'", not_jpeg},
      {endless_jpeg + "'" + program + "' -maxmemory 1000",
       program + ": memory allocation failure: the input is larger than 16000000 bytes (16 times the memory "
                 "limit of 1000000 bytes), too large for its coefficients to fit the limit\n"},
      {endless_jpeg + "JPEGMEM=2m '" + program + "'",
       program + ": memory allocation failure: the input is larger than 32000000 bytes (16 times the memory "
                 "limit of 2000000 bytes), too large for its coefficients to fit the limit\n"},
  };
  for (const auto& [command, message] : cases) {
    const std::string errors = dir.path("stderr.txt");
    const int status = std::system((command + " >/dev/null 2>'" + errors + "'").c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << command;
    EXPECT_EQ(test::read_text(errors), message) << command;
  }
#endif
}

// A closed standard descriptor must not become the output file's: the messages of the run
// would then be written into it.
TEST(QuelvixCliTest, ClosedStandardDescriptorsStayOutOfTheOutput) {
#ifdef _WIN32
  GTEST_SKIP() << "closes standard descriptors in a POSIX shell";
#else
  test::ScratchDir dir;
  std::vector<uint8_t> truncated = test::read_file(sample);
  truncated.resize(truncated.size() / 2);  // warns, so there are messages to print
  const std::string in = dir.path("a.jpg");
  const std::string out = dir.path("b.jpg");
  for (const std::string closed : {"2>&-", "<&- >&- 2>&-"}) {
    // A new file, and the input replaced in place (which a damaged input leaves as it was).
    for (const std::string& target : {out, in}) {
      test::write_file(in, truncated);
      const std::string command =
          "'" + program + "' -revert -outfile '" + target + "' '" + in + "' " + closed;
      const int status = std::system(command.c_str());
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << command;
      const std::vector<uint8_t> output = test::read_file(target);
      ASSERT_GE(output.size(), 2u) << command;
      EXPECT_EQ(output[0], 0xFF) << command;
      EXPECT_EQ(output[1], 0xD8) << command;
      if (target == out) {
        EXPECT_TRUE(test::is_lossless_rewrite(truncated, output)) << command;
      }
    }
  }
  // Without -outfile, a closed standard output swallows the file like /dev/null.
  const int status = std::system(("'" + program + "' '" + sample + "' >&-").c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
#endif
}

}  // namespace
}  // namespace plorvex
