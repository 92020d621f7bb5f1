/*
 * Runs scan scripts through the command-line reader and checks either the entries stored in the
 * compressor or the exact line printed on standard error. One table of cases drives two
 * parameterized tests: the first reads the script from a scratch file, the second feeds the text
 * kept by load_scan_script back into parse_scan_script and compares the two results. Cases with a
 * message expect a failed read that leaves the compressor's script alone. A separate test covers a
 * file that cannot be opened.
 */
#include "tool/scan_script_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tool_test_helpers.h"

namespace plorvex {
namespace {

// Expected values of one scan. A script entry without a band part expects the defaults: "0 1 2;"
// gives Ss 0, Se 63, Ah 0, Al 0.
struct Entry {
  std::vector<int32_t> components;
  int32_t Ss, Se, Ah, Al;
};

// One script and its outcome. The name becomes part of the test's name, so it must be unique and
// hold only letters, digits or underscores. With a null message, empty entries mean that the
// script defines no scan and the compressor keeps the one it had.
struct ScriptCase {
  const char* name;
  std::string text;
  const char* message;  // nullptr: the file parses
  std::vector<Entry> entries;
};

// Probes the limit on scans: 100 one-component entries are accepted, 101 are refused.
std::string many_entries(int n) {
  std::string text;
  for (int i = 0; i < n; ++i) text += "0;\n";
  return text;
}

class ScanScriptTest : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(ScanScriptTest, Parses) {
  const ScriptCase& k = GetParam();
  test::ScratchDir dir;
  dir.write("script", k.text);
  const std::string name = dir.path("script");
  test::BareCompressor bare;
  Compressor& c = bare.c;
  // A script set before the read, so that its address shows whether the reader replaced it. Static
  // storage keeps it valid for as long as the compressor points to it.
  static const ScanInfo previous{1, {0}, 0, 63, 0, 0};
  c.scan_script = &previous;
  c.scan_count = 1;

  // The captured text is fetched before the checks, so standard error is restored even when an
  // ASSERT returns early.
  testing::internal::CaptureStderr();
  const bool ok = read_scan_script(c, name.c_str());
  const std::string printed = testing::internal::GetCapturedStderr();

  if (k.message != nullptr) {
    EXPECT_FALSE(ok);
    EXPECT_EQ(printed, std::string(k.message) + " in file " + name + "\n");
    // A failed read must not store the entries that came before the bad one, as in "0;\nx;", where
    // the first entry is valid.
    EXPECT_EQ(c.scan_script, &previous);
    return;
  }
  ASSERT_TRUE(ok) << printed;
  EXPECT_EQ(printed, "");
  if (k.entries.empty()) {
    EXPECT_EQ(c.scan_script, &previous);  // nothing in the file: the script stays
    EXPECT_EQ(c.scan_count, 1);
    return;
  }
  // scan_script is a bare pointer, so the counts have to agree before the loop may index it.
  ASSERT_EQ(c.scan_count, static_cast<int32_t>(k.entries.size()));
  for (size_t i = 0; i < k.entries.size(); ++i) {
    const ScanInfo& got = c.scan_script[i];
    const Entry& want = k.entries[i];
    ASSERT_EQ(got.component_count, static_cast<int32_t>(want.components.size())) << i;
    for (size_t j = 0; j < want.components.size(); ++j)
      EXPECT_EQ(got.component_indexes[j], want.components[j]);
    EXPECT_EQ(got.Ss, want.Ss) << i;
    EXPECT_EQ(got.Se, want.Se) << i;
    EXPECT_EQ(got.Ah, want.Ah) << i;
    EXPECT_EQ(got.Al, want.Al) << i;
  }
}

// The tool hands the file's text to the library, which parses it again: the text it keeps
// must parse to the entries the file gave.
TEST_P(ScanScriptTest, KeptTextParsesLikeTheFile) {
  const ScriptCase& k = GetParam();
  if (k.message != nullptr) return;
  test::ScratchDir dir;
  dir.write("script", k.text);
  std::vector<ScanInfo> from_file, from_text;
  std::string text;
  ASSERT_TRUE(load_scan_script(dir.path("script").c_str(), from_file, &text));
  ASSERT_EQ(parse_scan_script(text, from_text), ScanScriptStatus::parsed);
  ASSERT_EQ(from_text.size(), from_file.size());
  for (size_t i = 0; i < from_file.size(); ++i) {
    EXPECT_EQ(from_text[i].component_count, from_file[i].component_count) << i;
    EXPECT_EQ(from_text[i].Ss, from_file[i].Ss) << i;
    EXPECT_EQ(from_text[i].Al, from_file[i].Al) << i;
  }
}

constexpr const char* too_many_components = "Too many components in one scan";
constexpr const char* invalid_entry = "Invalid scan entry format";
constexpr const char* non_numeric = "Non-numeric data";

// A line break separates numbers but does not end an entry, so "0 1 2\n0 1 2\n" is one entry of
// six components, over the limit of four. A comment ends the number before it: "0 1#comment\n2"
// reads as 0, 1, 2. A number too large for int32_t is held at 2147483647 instead of wrapping to a
// small component index.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScanScriptTest,
    ::testing::Values(
        ScriptCase{"Interleaved", "0 1 2;", nullptr, {{{0, 1, 2}, 0, 63, 0, 0}}},
        ScriptCase{"Band", "0: 1 63 0 2;", nullptr, {{{0}, 1, 63, 0, 2}}},
        ScriptCase{"NewLineDoesNotEndEntry", "0 1 2\n3;", nullptr, {{{0, 1, 2, 3}, 0, 63, 0, 0}}},
        ScriptCase{"TwoLinesWithoutSemicolon", "0 1 2\n0 1 2\n", too_many_components, {}},
        ScriptCase{"FiveComponents", "0 1 2 3 4;", too_many_components, {}},
        ScriptCase{"Commas", "0,1,2: 0,0, 0 ,1;", nullptr, {{{0, 1, 2}, 0, 0, 0, 1}}},
        ScriptCase{"TwoCommas", "0,,1;", invalid_entry, {}},
        ScriptCase{"MaximumScans", many_entries(100), nullptr, std::vector<Entry>(100, {{0}, 0, 63, 0, 0})},
        ScriptCase{"TooManyScans", many_entries(101), "Too many scans defined", {}},
        ScriptCase{"LetterAtEntryStart", "0;\nx;", non_numeric, {}},
        ScriptCase{"EmptyEntry", "0;;1;", non_numeric, {}},
        ScriptCase{"LastEntryEndsAtEndOfFile",
                   "0;1 2: 1 5 0 0",
                   nullptr,
                   {{{0}, 0, 63, 0, 0}, {{1, 2}, 1, 5, 0, 0}}},
        ScriptCase{"TrailingBlanksAndComments", "0; \n # done\n\t\n", nullptr, {{{0}, 0, 63, 0, 0}}},
        ScriptCase{"OnlyComments", "# nothing here\n# at all", nullptr, {}},
        ScriptCase{"Empty", "", nullptr, {}},
        ScriptCase{
            "CommentRightAfterDigits", "0 1#comment\n2: 0 0 0#x\n 0;", nullptr, {{{0, 1, 2}, 0, 0, 0, 0}}},
        ScriptCase{"MissingBandValue", "0: 1 63 0;", invalid_entry, {}},
        ScriptCase{"BandValueWithWrongTerminator", "0: 1 63: 0 0;", invalid_entry, {}},
        ScriptCase{"AlFollowedBySeparator", "0: 1 63 0 0, 1;", invalid_entry, {}},
        ScriptCase{"ColonAfterLastValue", "0: 1 63 0 0:", invalid_entry, {}},
        ScriptCase{"SignIsNotADigit", "0: -1 63 0 0;", invalid_entry, {}},
        ScriptCase{"HugeNumberStaysHuge", "99999999999999;", nullptr, {{{2147483647}, 0, 63, 0, 0}}}),
    [](const ::testing::TestParamInfo<ScriptCase>& info) { return std::string(info.param.name); });

// An unopenable file has its own message, which ends with the path and has no " in file " part.
// The reader returns false here and does not end the run itself.
TEST(ScanScriptOpenTest, MissingFile) {
  test::BareCompressor bare;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(read_scan_script(bare.c, "/nonexistent/script"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Can't open scan definition file /nonexistent/script\n");
}

}  // namespace
}  // namespace plorvex
