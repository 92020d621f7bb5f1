/*
 * Exercises two loaders, one for a whole input stream and one for an ICC profile file, at the
 * sizes where their behaviour changes. Each test makes its files in a ScratchDir of its own, calls
 * the loader and compares the bytes returned, or the status and stderr text from
 * run_capturing_stderr. A status of -1 there means that the call returned and 1 that it ended the
 * run, which tells a reported error from a fatal one.
 */
#include "tool/input_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "metadata/marker_copy.h"
#include "support/test_files.h"
#include "support/tool_runner.h"
#include "tool_test_helpers.h"

namespace plorvex {
namespace {

// The i / 251 term keeps the pattern from repeating every 256 bytes: byte 0 is 0, while byte 256
// is (1792 + 1) & 0xFF = 1. A lost or doubled block of 256 bytes thus shows up in a comparison.
std::string pattern_bytes(size_t n) {
  std::string bytes(n, '\0');
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return bytes;
}

TEST(InputReaderTest, ReadsWholeStreamAcrossStepBoundaries) {
  ToolSettings settings;
  test::ScratchDir dir;
  // Empty, a single byte, one byte to either side of a full step, and several full steps with a
  // short rest.
  for (size_t size : {size_t{0}, size_t{1}, input_read_step - 1, input_read_step, input_read_step + 1,
                      3 * input_read_step + 5}) {
    std::string content = pattern_bytes(size);
    // Without the JPEG start, reading would stop after the first step. The prefix is cut to the
    // size so that the content keeps its length: for size 1 only 0xFF replaces the one byte.
    content.replace(0, 2, std::string("\xFF\xD8").substr(0, size));  // begins like a JPEG file
    dir.write("in", content);
    std::FILE* in = std::fopen(dir.path("in").c_str(), "rb");
    ASSERT_NE(in, nullptr);
    const std::vector<uint8_t> got = read_whole_input(settings, in, "in");
    std::fclose(in);
    EXPECT_EQ(std::string(got.begin(), got.end()), content) << size;
  }
}

// An endless input must end: at once when it cannot be a JPEG file, else at the memory limit.
TEST(InputReaderTest, StopsWhereTheDataCannotBeUsed) {
  ToolSettings settings;
  std::FILE* zeros = std::fopen("/dev/zero", "rb");
  ASSERT_NE(zeros, nullptr);
  const std::vector<uint8_t> got = read_whole_input(settings, zeros, "/dev/zero");
  std::fclose(zeros);
  // The first step is enough to see that the data is no JPEG file, and what was read comes back to
  // the caller.
  EXPECT_EQ(got.size(), input_read_step);

  test::ScratchDir dir;
  std::string jpeg_like = "\xFF\xD8" + std::string(20000, '\0');
  dir.write("in", jpeg_like);
  for (const uint32_t limit : {0u, 1251u, 1250u, 1000u}) {  // 20002 bytes need a limit of 20002 / 16
    std::FILE* in = std::fopen(dir.path("in").c_str(), "rb");
    ASSERT_NE(in, nullptr);
    std::vector<uint8_t> bytes;
    const auto [status, text] =
        test::run_capturing_stderr([&] { bytes = read_whole_input(settings, in, "in", limit); });
    std::fclose(in);
    // A limit of 0 means no limit. 1251 * 16 = 20016 covers the 20002 bytes, while 1250 * 16 =
    // 20000 is two bytes short.
    if (limit == 0 || limit * input_limit_factor >= jpeg_like.size()) {
      EXPECT_EQ(status, -1) << limit;
      EXPECT_EQ(bytes.size(), jpeg_like.size()) << limit;
    } else {
      EXPECT_EQ(status, 1) << limit;
      EXPECT_EQ(text, "quelvix: memory allocation failure: the input is larger than " +
                          std::to_string(limit * input_limit_factor) +
                          " bytes (16 times the memory limit of " + std::to_string(limit) +
                          " bytes), too large for its coefficients to fit the limit\n")
          << limit;
    }
  }
}

TEST(InputReaderTest, ReadErrorIsReportedAndReadingStops) {
#ifdef _WIN32
  GTEST_SKIP() << "makes a read fail by reading a write-only stream, which Windows' C runtime reports as the "
                  "end of the file";
#endif
  ToolSettings settings;
  test::ScratchDir dir;
  std::FILE* write_only = std::fopen(dir.path("out").c_str(), "wb");
  ASSERT_NE(write_only, nullptr);
  const auto [status, text] = test::run_capturing_stderr([&] {
    EXPECT_TRUE(read_whole_input(settings, write_only, "in.jpg").empty());
    // Clears the error left by the first call, so that the second one has to meet the failure
    // itself.
    std::clearerr(write_only);
    // A null name is reported as stdin, whichever stream is read.
    EXPECT_TRUE(read_whole_input(settings, write_only, nullptr).empty());
  });
  std::fclose(write_only);
  EXPECT_EQ(status, -1);  // the run goes on
  EXPECT_EQ(text, "quelvix: can't read from in.jpg\nquelvix: can't read from stdin\n");
}

TEST(IccFileTest, ReadsTheWholeProfile) {
  ToolSettings settings;
  test::ScratchDir dir;
  // More than one JPEG segment can hold, since its length field has 16 bits; the loader returns
  // the profile uncut.
  const std::vector<uint8_t> content = test::make_icc_profile(70000);
  test::write_file(dir.path("p.icc"), content);
  EXPECT_EQ(read_icc_file(settings, dir.path("p.icc").c_str()), content);
}

TEST(IccFileTest, FailuresNameTheFile) {
  ToolSettings settings;
  // A name other than the default shows that the messages take it from the settings.
  settings.program_name = "qx";
  test::ScratchDir dir;
  dir.write("empty.icc", "");
  const std::string empty = dir.path("empty.icc");
  const std::string huge = dir.path("huge.icc");
  dir.write("huge.icc", "");
  // A sparse file one byte over what 255 chunks can carry.
  ASSERT_EQ(::truncate(huge.c_str(), static_cast<off_t>(icc_max_profile_size + 1)), 0);

  // One byte short of the 128-byte ICC header.
  dir.write("short.icc", pattern_bytes(127));
  const std::string short_profile = dir.path("short.icc");
  std::vector<uint8_t> unsigned_profile = test::make_icc_profile(600);
  // The header has its signature, "acsp", at offset 36; the comparison is case-sensitive.
  unsigned_profile[36] = 'A';  // "Acsp"
  test::write_file(dir.path("unsigned.icc"), unsigned_profile);
  const std::string no_signature = dir.path("unsigned.icc");

  // The size is judged before the content: huge.icc is all zeros and has no signature either, yet
  // the message is about its size. The path of the folder itself counts as a file that can't be
  // opened.
  const std::pair<std::string, std::string> cases[] = {
      {"/nonexistent/p.icc", "qx: can't open /nonexistent/p.icc\n"},
      {dir.path(""), "qx: can't open " + dir.path("") + "\n"},
      {short_profile, "qx: " + short_profile + " is not an ICC profile\n"},
      {no_signature, "qx: " + no_signature + " is not an ICC profile\n"},
      {empty, "qx: can't determine size of " + empty + "\n"},
      {huge, "qx: ICC profile " + huge + " is too large to embed\n"},
  };
  for (const auto& entry : cases) {
    // A plain reference, because C++17 does not let a lambda capture a structured binding.
    const std::string& name = entry.first;
    const auto [status, text] = test::run_capturing_stderr([&] { read_icc_file(settings, name.c_str()); });
    EXPECT_EQ(status, 1) << name;
    EXPECT_EQ(text, entry.second);
  }
}

TEST(IccFileTest, LargestProfileIsAccepted) {
  ToolSettings settings;
  test::ScratchDir dir;
  const std::string name = dir.path("max.icc");
  // A valid header that truncate then extends with zeros to exactly the limit. With the huge.icc
  // case above, this pins the limit from both sides.
  test::write_file(name, test::make_icc_profile(128));
  ASSERT_EQ(::truncate(name.c_str(), static_cast<off_t>(icc_max_profile_size)), 0);
  EXPECT_EQ(read_icc_file(settings, name.c_str()).size(), icc_max_profile_size);
}

}  // namespace
}  // namespace plorvex
