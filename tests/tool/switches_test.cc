#include "tool/switches.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "codec/common/message_codes.h"
#include "plorvex_version.h"
#include "tool_test_helpers.h"

namespace plorvex {
namespace {

using test::ArgList;

const std::string version_line =
    std::string("plorvex version ") + version_text + " (build " + build_date + ")\n";

TEST(KeywordMatchTest, PrefixRule) {
  struct Case {
    const char* arg;
    const char* keyword;
    int min_chars;
    bool match;
  };
  const Case cases[] = {
      {"v", "verbose", 1, true},       {"verbose", "verbose", 1, true},   {"VERB", "verbose", 1, true},
      {"vErBoSe", "verbose", 7, true}, {"verbosee", "verbose", 1, false},  // longer than the keyword
      {"ve", "version", 4, false},     {"vers", "version", 4, true},      {"", "verbose", 0, false},
      {"x", "verbose", 1, false},      {"verx", "verbose", 1, false},     {"9", "90", 2, false},
      {"90", "90", 2, true},           {"18", "180", 3, false},           {"180", "180", 3, true},
      {"h", "horizontal", 1, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(keyword_match(c.arg, c.keyword, c.min_chars), c.match) << c.arg << " / " << c.keyword;
  }
}

class SwitchesTest : public ::testing::Test {
 protected:
  int parse(const std::vector<std::string>& args, bool second_pass = false) {
    // The settings keep pointers into the arguments, so every list lives as long as the test.
    ArgList& list = arg_lists.emplace_back(args);
    return parse_switches(settings, c, list.argc(), list.argv(), second_pass);
  }
  // Parses, expecting the run to end; returns the status and what was printed.
  std::pair<int, std::string> parse_to_exit(const std::vector<std::string>& args) {
    return test::run_capturing_stderr([&] { parse(args); });
  }
  // A usage error: the line that names the problem, then the usage text, status 1.
  void expect_usage(const std::vector<std::string>& args, const std::string& problem) {
    const auto [status, text] = parse_to_exit(args);
    EXPECT_EQ(status, 1) << ::testing::PrintToString(args);
    EXPECT_EQ(text, "quelvix: " + problem + "\n" + test::expected_usage) << ::testing::PrintToString(args);
  }
  // A value the switch does not accept, or none at all.
  void expect_bad_value(const std::string& name, const std::string& needs, const char* value) {
    std::vector<std::string> args{name};
    std::string problem = "-" + needs;
    if (value != nullptr) {
      args.push_back(value);
      problem += std::string(", not '") + value + "'";
    }
    expect_usage(args, problem);
  }

  std::deque<ArgList> arg_lists;
  test::BareCompressor bare;
  Compressor& c = bare.c;
  ToolSettings settings;
};

// Abbreviations select the earliest row of the table that fits them.
TEST_F(SwitchesTest, AbbreviationsFollowTableOrder) {
  struct Case {
    std::vector<std::string> args;
    TransformCode transform;
    int trace_level;
    bool trim;
    bool tuned;
    bool arithmetic;
    bool grayscale;
    bool perfect;
    bool optimize;
  };
  const Case cases[] = {
      {{"-t"}, transpose, 0, false, true, false, false, false, false},
      {{"-tr"}, transpose, 0, false, true, false, false, false, false},
      {{"-trans"}, transpose, 0, false, true, false, false, false, false},
      {{"-transv"}, transverse, 0, false, true, false, false, false, false},
      {{"-TRANSVERSE"}, transverse, 0, false, true, false, false, false, false},
      {{"-tri"}, none, 0, true, true, false, false, false, false},
      {{"-rev"}, none, 0, false, false, false, false, false, false},
      {{"-a"}, none, 0, false, true, true, false, false, false},
      {{"-g"}, none, 0, false, true, false, true, false, false},
      {{"-grey"}, none, 0, false, true, false, true, false, false},
      {{"-pe"}, none, 0, false, true, false, false, true, false},
      {{"-o"}, none, 0, false, true, false, false, false, true},
      {{"-optimise"}, none, 0, false, true, false, false, false, true},
      {{"-ro", "90"}, rotate_90, 0, false, true, false, false, false, false},
  };
  for (const Case& k : cases) {
    c.tuned_defaults = true;
    c.arithmetic_coding = c.optimize_huffman = false;
    EXPECT_EQ(parse(k.args), static_cast<int>(k.args.size()) + 1);
    const TransformInfo& info = settings.transform_info;
    const std::string label = k.args[0];
    EXPECT_EQ(info.transform, k.transform) << label;
    EXPECT_EQ(info.trim, k.trim) << label;
    EXPECT_EQ(c.tuned_defaults, k.tuned) << label;
    EXPECT_EQ(c.arithmetic_coding, k.arithmetic) << label;
    EXPECT_EQ(info.force_grayscale, k.grayscale) << label;
    EXPECT_EQ(info.perfect, k.perfect) << label;
    EXPECT_EQ(c.optimize_huffman, k.optimize) << label;
  }
  // -r and -re are -restart (they take a value); -rev is -revert.
  EXPECT_EQ(parse({"-r", "5"}), 3);
  EXPECT_EQ(c.restart_rows, 5);
  EXPECT_EQ(parse({"-re", "6"}), 3);
  EXPECT_EQ(c.restart_rows, 6);
  c.scan_optimization = true;
  EXPECT_EQ(parse({"-fast"}), 2);
  EXPECT_FALSE(c.scan_optimization);
}

TEST_F(SwitchesTest, UnknownOrTooShortSwitchesShowUsage) {
  for (const char* arg : {"-c", "-fa", "-m", "-out", "-p", "-bogus", "-verbosee", "-tran5", "--c", "--out",
                          "---copy", "--bogus"}) {
    expect_usage({arg}, std::string("unknown switch '") + arg + "'");
  }
}

// Two dashes name the same switch under the same abbreviation rules; "--" ends the switches
// and "-" is a file name (standard input), where parsing stops.
TEST_F(SwitchesTest, TwoDashFormsAndTheEndOfTheSwitches) {
  EXPECT_EQ(parse({"--copy", "all", "--inplace", "--outf", "x.jpg", "--ROT", "90", "--tri", "in.jpg"}), 9);
  EXPECT_EQ(settings.copy_option, copy_all);
  EXPECT_TRUE(settings.collection.in_place);
  EXPECT_STREQ(settings.output_file_name, "x.jpg");
  EXPECT_EQ(settings.transform_info.transform, rotate_90);
  EXPECT_TRUE(settings.transform_info.trim);
  EXPECT_FALSE(settings.switches_ended);

  EXPECT_EQ(parse({"-trim", "--", "-x.jpg"}), 3);
  EXPECT_TRUE(settings.switches_ended);
  EXPECT_TRUE(settings.transform_info.trim);
  EXPECT_EQ(parse({"--", "--"}), 2);
  EXPECT_EQ(parse({"-trim", "-", "-copy", "all"}), 2);
  EXPECT_FALSE(settings.switches_ended);
  EXPECT_EQ(settings.copy_option, copy_comments);
  // A value that looks like "--" is still the switch's value.
  EXPECT_EQ(parse({"-outfile", "--", "in.jpg"}), 3);
  EXPECT_STREQ(settings.output_file_name, "--");
  EXPECT_FALSE(settings.switches_ended);
}

TEST_F(SwitchesTest, ThreadsValues) {
  EXPECT_EQ(parse({"-threads", "3"}), 3);
  EXPECT_EQ(settings.threads, 3);
  EXPECT_EQ(parse({"-th", "1024"}), 3);
  EXPECT_EQ(settings.threads, 1024);
  EXPECT_EQ(parse({"--thr", "2"}), 3);
  EXPECT_EQ(settings.threads, 2);
  parse({});
  EXPECT_EQ(settings.threads, 0);
  for (const char* bad : {"0", "-1", "1025", "2x", "", static_cast<const char*>(nullptr)})
    expect_bad_value("-threads", "threads needs a number of threads from 1 to 1024", bad);
}

TEST_F(SwitchesTest, VerboseCountsAndPrintsTheBannerOnce) {
  const auto [status, text] = test::run_capturing_stderr([&] { parse({"-v", "-ver", "-d", "-DEBUG"}); });
  EXPECT_EQ(status, -1);
  EXPECT_EQ(c.error_manager->trace_level, 4);
  EXPECT_EQ(text,
            version_line + message_table[msg_copyright] + "\n" + message_table[msg_version_label] + "\n");
  EXPECT_TRUE(settings.version_printed);
  // The second pass rebuilds the trace level but prints nothing more.
  const auto [status2, text2] = test::run_capturing_stderr([&] { parse({"-v"}, true); });
  EXPECT_EQ(text2, "");
  EXPECT_EQ(c.error_manager->trace_level, 1);
}

TEST_F(SwitchesTest, VersionPrintsTheVersionLineAndEndsWithStatusZero) {
  // Two-dash forms of -version (--vers, as --version) print on standard output instead.
  for (const char* arg : {"--vers", "--version", "--VERSION"}) {
    testing::internal::CaptureStdout();
    const auto [status, text] = parse_to_exit({arg, "-bogus"});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), version_line) << arg;
    EXPECT_EQ(status, 0);
    EXPECT_EQ(text, "");
  }
  for (const char* arg : {"-vers", "-version", "-VERSION"}) {
    const auto [status, text] = parse_to_exit({arg, "-bogus"});
    EXPECT_EQ(status, 0);
    EXPECT_EQ(text, version_line);
  }
}

TEST_F(SwitchesTest, CopyValues) {
  const std::pair<const char*, CopyOption> cases[] = {
      {"none", copy_none},  {"n", copy_none},  {"NONE", copy_none}, {"comments", copy_comments},
      {"c", copy_comments}, {"all", copy_all}, {"a", copy_all},     {"Al", copy_all},
  };
  for (const auto& [value, option] : cases) {
    parse({"-copy", value});
    EXPECT_EQ(settings.copy_option, option) << value;
  }
  for (const char* bad : {"", "x", "alll", "nonee", "commentsx", static_cast<const char*>(nullptr)})
    expect_bad_value("-co", "copy needs none, comments or all", bad);
}

TEST_F(SwitchesTest, FlipAndRotateValues) {
  const std::pair<std::vector<std::string>, TransformCode> cases[] = {
      {{"-flip", "h"}, flip_horizontal}, {{"-f", "HORIZONTAL"}, flip_horizontal},
      {{"-flip", "v"}, flip_vertical},   {{"-rot", "90"}, rotate_90},
      {{"-rotate", "180"}, rotate_180},  {{"-rot", "270"}, rotate_270},
  };
  for (const auto& [args, code] : cases) {
    parse(args);
    EXPECT_EQ(settings.transform_info.transform, code) << args[0] << " " << args[1];
  }
  for (const char* bad : {"", "x", "hv", "horizontally", static_cast<const char*>(nullptr)})
    expect_bad_value("-flip", "flip needs horizontal or vertical", bad);
  for (const char* bad : {"9", "18", "27", "360", "0", "-90", "900", static_cast<const char*>(nullptr)})
    expect_bad_value("-rot", "rotate needs 90, 180 or 270", bad);
}

TEST_F(SwitchesTest, OnlyOneTransformAtATime) {
  parse({"-rot", "90", "-rot", "90", "-trim", "-g", "-perfect"});
  EXPECT_EQ(settings.transform_info.transform, rotate_90);
  expect_usage({"-rot", "90", "-flip", "h", "x"}, "can only do one image transformation at a time");
  expect_usage({"-transpose", "-transverse"}, "can only do one image transformation at a time");
}

TEST_F(SwitchesTest, RestartValues) {
  struct Case {
    const char* value;
    int32_t rows;
    uint32_t mcus;
  };
  const Case cases[] = {{"10", 10, 77}, {"0", 0, 77},  {"65535", 65535, 77}, {"2b", 0, 2},
                        {"2B", 0, 2},   {"7x", 7, 77}, {"+3", 3, 77},        {"0b", 0, 0}};
  for (const Case& k : cases) {
    c.restart_rows = 99;
    c.restart_mcus = 77;
    parse({"-restart", k.value});
    EXPECT_EQ(c.restart_rows, k.rows) << k.value;
    EXPECT_EQ(c.restart_mcus, k.mcus) << k.value;
  }
  for (const char* bad :
       {"65536", "-1", "b", "", "x5", "99999999999999999999", static_cast<const char*>(nullptr)})
    expect_bad_value("-restart", "restart needs a number from 0 to 65535 (MCU rows, or MCUs with B)", bad);
}

TEST_F(SwitchesTest, MaxMemoryValues) {
  const std::pair<const char*, int32_t> cases[] = {
      {"0", 0}, {"64", 64000}, {"2m", 2000000}, {"2M", 2000000}, {"5k", 5000}};
  for (const auto& [value, limit] : cases) {
    c.memory_manager->max_memory_to_use = 123;
    parse({"-max", value});
    EXPECT_EQ(c.memory_manager->max_memory_to_use, limit) << value;
  }
  for (const char* bad : {"", "m", "x1", static_cast<const char*>(nullptr)})
    expect_bad_value("-maxmemory", "maxmemory needs a number (thousands of bytes, or millions with M)", bad);
}

TEST_F(SwitchesTest, BogusCropValueIsReported) {
  for (const std::string bogus :
       {"bogus", "4294967312x4294967312+0+0"}) {  // the second once wrapped to 16x16
    const auto [status, text] = parse_to_exit({"-crop", bogus});
    EXPECT_EQ(status, 1);
    EXPECT_EQ(text, "quelvix: bogus -crop argument '" + bogus + "'\n");
  }
  expect_usage({"-crop"}, "-crop needs WxH+X+Y");
}

TEST_F(SwitchesTest, FileNameSwitchesAndTheFirstNonSwitch) {
  EXPECT_EQ(parse({"-icc", "p.icc", "-outf", "out.jpg", "-scans", "s.txt", "in.jpg", "-bogus", "x"}), 7);
  EXPECT_STREQ(settings.icc_file_name, "p.icc");
  EXPECT_STREQ(settings.output_file_name, "out.jpg");
  // Every pass starts from the defaults again.
  parse({"-copy", "none", "-flip", "h"});
  EXPECT_EQ(parse({}), 1);
  EXPECT_EQ(settings.icc_file_name, nullptr);
  EXPECT_EQ(settings.output_file_name, nullptr);
  EXPECT_EQ(settings.copy_option, copy_comments);
  EXPECT_EQ(settings.transform_info.transform, none);
  // A missing value is named with the switch's full name.
  const std::pair<const char*, const char*> file_switches[] = {
      {"-icc", "icc"}, {"-outf", "outfile"}, {"-scans", "scans"}};
  for (const auto& [typed, name] : file_switches)
    expect_bad_value(typed, std::string(name) + " needs a file name", nullptr);
}

TEST_F(SwitchesTest, ScansFileIsReadOnlyInTheSecondPass) {
  test::ScratchDir dir;
  dir.write("script.txt", "0: 0 0 0 0; 0: 1 63 0 0;");
  const std::string name = dir.path("script.txt");
  parse({"-scans", name});
  EXPECT_EQ(c.scan_count, 0);
  parse({"-scans", name}, true);
  ASSERT_EQ(c.scan_count, 2);
  EXPECT_EQ(c.scan_script[1].Ss, 1);
  // A script that does not parse ends the run with the usage text.
  const std::string missing = dir.path("missing.txt");
  c.scan_count = 0;
  const auto [status, text] = test::run_capturing_stderr([&] { parse({"-scans", missing}, true); });
  EXPECT_EQ(status, 1);
  EXPECT_EQ(text, "Can't open scan definition file " + missing + "\n" + test::expected_usage);
}

}  // namespace
}  // namespace plorvex
