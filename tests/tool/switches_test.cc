/*
 * Checks the parsing of command-line switches: how abbreviations match, what the switches store in
 * ToolSettings, where parsing stops, and the exact text and status when it ends the run. Apart
 * from the keyword test, the tests share the SwitchesTest fixture, whose parse resets the settings
 * first, so the checks after a call see that call alone. The result of parse is the index of the
 * first argument not consumed, with the program name as index 0. A run that ends does so by a
 * ToolExit exception, which parse_to_exit turns into a status and the captured standard error.
 */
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

// Expected from the version switches and as the first line of the -verbose banner. It is built
// from version_text and build_date, so a new version needs no edit here.
const std::string version_line =
    std::string("plorvex version ") + version_text + " (build " + build_date + ")\n";

// A match needs at least min_chars characters and no more than the keyword has, equal to the
// keyword's beginning when case is ignored. With a minimum of 4, "ve" fails for "version" and
// "vers" passes; "verx" is long enough for "verbose" but differs at its fourth letter. An empty
// argument fails even when the minimum is 0.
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

// Holds the settings that parse fills and the argument lists they point into. A test may parse
// many times; settings and options then show the latest call.
class SwitchesTest : public ::testing::Test {
 protected:
  // Parses into fresh settings, as a run does.
  int parse(const std::vector<std::string>& args) {
    // The settings keep pointers into the arguments, so every list lives as long as the test.
    ArgList& list = arg_lists.emplace_back(args);
    settings = ToolSettings{};
    return parse_switches(settings, list.argc(), list.argv());
  }
  // Parses, expecting the run to end; returns the status and what was printed.
  std::pair<int, std::string> parse_to_exit(const std::vector<std::string>& args) {
    // The index that parse returns is dropped, since a run that ends has none. If parsing returns
    // normally after all, the status is -1 and the caller's check fails.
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
    // The dash is added here, so needs begins with the switch's full name even when name is an
    // abbreviation: "-co" with "x" expects "-copy needs none, comments or all, not 'x'".
    std::string problem = "-" + needs;
    // Null leaves the switch as the last argument, and the message then has no "not" part. An
    // empty string is still a value and is reported as not ''.
    if (value != nullptr) {
      args.push_back(value);
      problem += std::string(", not '") + value + "'";
    }
    expect_usage(args, problem);
  }

  // A deque grows at its end without moving its elements, so the pointers taken from earlier lists
  // stay valid.
  std::deque<ArgList> arg_lists;
  ToolSettings settings;
  // Bound once to the member of settings. The assignment in parse changes the contents in place,
  // so this reference shows the new values.
  const RewriteOptions& options = settings.options;
};

// Abbreviations select the earliest row of the table that fits them.
TEST_F(SwitchesTest, AbbreviationsFollowTableOrder) {
  // A row states all the options compared below, so an abbreviation that lands on a neighbouring
  // switch, or sets a second option, shows up as a difference.
  struct Case {
    std::vector<std::string> args;
    Transform transform;
    bool trim;
    bool revert;
    bool arithmetic;
    bool grayscale;
    bool perfect;
    bool optimize;
    bool progressive;
  };
  // "-t", "-tr" and "-trans" fit both transpose and transverse, and transpose wins; "-transv" is
  // the first form that no longer fits it. "-tri" fits neither and selects trim. Reordering the
  // switch table can therefore change what an abbreviation means.
  const Case cases[] = {
      {{"-t"}, Transform::transpose, false, false, false, false, false, false, false},
      {{"-tr"}, Transform::transpose, false, false, false, false, false, false, false},
      {{"-trans"}, Transform::transpose, false, false, false, false, false, false, false},
      {{"-transv"}, Transform::transverse, false, false, false, false, false, false, false},
      {{"-TRANSVERSE"}, Transform::transverse, false, false, false, false, false, false, false},
      {{"-tri"}, Transform::none, true, false, false, false, false, false, false},
      {{"-rev"}, Transform::none, false, true, false, false, false, false, false},
      {{"-a"}, Transform::none, false, false, true, false, false, false, false},
      {{"-g"}, Transform::none, false, false, false, true, false, false, false},
      {{"-grey"}, Transform::none, false, false, false, true, false, false, false},
      {{"-pe"}, Transform::none, false, false, false, false, true, false, false},
      {{"-o"}, Transform::none, false, false, false, false, false, true, false},
      {{"-optimise"}, Transform::none, false, false, false, false, false, true, false},
      {{"-pr"}, Transform::none, false, false, false, false, false, false, true},
      {{"-ro", "90"}, Transform::rotate_90, false, false, false, false, false, false, false},
  };
  for (const Case& k : cases) {
    // The whole list is consumed, so the result is one past its end: 2 for "-t", 3 for "-ro 90".
    EXPECT_EQ(parse(k.args), static_cast<int>(k.args.size()) + 1);
    const std::string label = k.args[0];
    EXPECT_EQ(options.transform, k.transform) << label;
    EXPECT_EQ(options.trim, k.trim) << label;
    EXPECT_EQ(options.revert, k.revert) << label;
    EXPECT_EQ(options.arithmetic, k.arithmetic) << label;
    EXPECT_EQ(options.grayscale, k.grayscale) << label;
    EXPECT_EQ(options.perfect, k.perfect) << label;
    EXPECT_EQ(options.optimize, k.optimize) << label;
    EXPECT_EQ(options.progressive, k.progressive) << label;
  }
  // -r and -re are -restart (they take a value); -rev is -revert.
  EXPECT_EQ(parse({"-r", "5"}), 3);
  EXPECT_EQ(options.restart, "5");
  EXPECT_EQ(parse({"-re", "6"}), 3);
  EXPECT_EQ(options.restart, "6");
  EXPECT_EQ(parse({"-fast"}), 2);
  EXPECT_TRUE(options.fastcrush);
}

// Refused are abbreviations below the switch's minimum length ("-c", "-fa", "-out"), names with an
// extra character ("-verbosee"), a wrong character ("-tran5") and a third dash ("---copy"). The
// message quotes the argument as typed, dashes included.
TEST_F(SwitchesTest, UnknownOrTooShortSwitchesShowUsage) {
  for (const char* arg : {"-c", "-fa", "-m", "-out", "-p", "-bogus", "-verbosee", "-tran5", "--c", "--out",
                          "---copy", "--bogus"}) {
    expect_usage({arg}, std::string("unknown switch '") + arg + "'");
  }
}

// Two dashes name the same switch under the same abbreviation rules; "--" ends the switches
// and "-" is a file name (standard input), where parsing stops.
TEST_F(SwitchesTest, TwoDashFormsAndTheEndOfTheSwitches) {
  // "in.jpg" is argument 9, and parsing stops on it without consuming it.
  EXPECT_EQ(parse({"--copy", "all", "--inplace", "--outf", "x.jpg", "--ROT", "90", "--tri", "in.jpg"}), 9);
  EXPECT_EQ(options.copy, MarkerCopy::all);
  EXPECT_TRUE(settings.collection.in_place);
  EXPECT_STREQ(settings.output_file_name, "x.jpg");
  EXPECT_EQ(options.transform, Transform::rotate_90);
  EXPECT_TRUE(options.trim);
  EXPECT_FALSE(settings.switches_ended);

  // The "--" itself is consumed: -trim is argument 1 and "--" is 2, so the result is 3 and
  // "-x.jpg" is left over as a file name.
  EXPECT_EQ(parse({"-trim", "--", "-x.jpg"}), 3);
  EXPECT_TRUE(settings.switches_ended);
  EXPECT_TRUE(options.trim);
  // The first "--" ends the switches, so the second is left as an ordinary argument.
  EXPECT_EQ(parse({"--", "--"}), 2);
  // Unlike "--", a lone "-" is not consumed: the result 2 is its own index. The -copy behind it is
  // not read, so copy stays unset.
  EXPECT_EQ(parse({"-trim", "-", "-copy", "all"}), 2);
  EXPECT_FALSE(settings.switches_ended);
  EXPECT_FALSE(options.copy.has_value());
  // A value that looks like "--" is still the switch's value.
  EXPECT_EQ(parse({"-outfile", "--", "in.jpg"}), 3);
  EXPECT_STREQ(settings.output_file_name, "--");
  EXPECT_FALSE(settings.switches_ended);
}

// Both ends of the range are refused one step outside, at 0 and 1025. Because 0 is not accepted as
// a value, a count of 0 in the settings means that the switch was not given.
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

// -verbose and -debug raise the same trace level, so four switches give 4. The banner appears once
// in the text although four switches ask for it, and version_printed records that. Status -1 shows
// that the run goes on.
TEST_F(SwitchesTest, VerboseCountsAndPrintsTheBannerOnce) {
  const auto [status, text] = test::run_capturing_stderr([&] { parse({"-v", "-ver", "-d", "-DEBUG"}); });
  EXPECT_EQ(status, -1);
  EXPECT_EQ(options.trace_level, 4);
  EXPECT_EQ(text,
            version_line + message_table[msg_copyright] + "\n" + message_table[msg_version_label] + "\n");
  EXPECT_TRUE(settings.version_printed);
}

// The "-bogus" behind the switch would be a usage error with status 1 if it were read. Status 0
// therefore shows that the run ends at the version switch itself.
TEST_F(SwitchesTest, VersionPrintsTheVersionLineAndEndsWithStatusZero) {
  // Two-dash forms of -version (--vers, as --version) print on standard output instead.
  for (const char* arg : {"--vers", "--version", "--VERSION"}) {
    // Two captures are active together: standard output here and standard error inside
    // parse_to_exit. That proves the line goes to one stream and leaves the other empty.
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

// The values are matched like switch names: one letter is enough, case is ignored, and a word with
// an extra letter, such as "alll", is refused.
TEST_F(SwitchesTest, CopyValues) {
  const std::pair<const char*, MarkerCopy> cases[] = {
      {"none", MarkerCopy::none},  {"n", MarkerCopy::none},
      {"NONE", MarkerCopy::none},  {"comments", MarkerCopy::comments},
      {"c", MarkerCopy::comments}, {"all", MarkerCopy::all},
      {"a", MarkerCopy::all},      {"Al", MarkerCopy::all},
  };
  for (const auto& [value, copy] : cases) {
    parse({"-copy", value});
    EXPECT_EQ(options.copy, copy) << value;
  }
  parse({});
  EXPECT_FALSE(options.copy.has_value());  // not chosen: the run's own default
  for (const char* bad : {"", "x", "alll", "nonee", "commentsx", static_cast<const char*>(nullptr)})
    expect_bad_value("-co", "copy needs none, comments or all", bad);
}

// A flip direction may be shortened to one letter, but an angle has to be typed in full: "9", "18"
// and "27" are refused although accepted angles begin with them. "hv" begins neither direction.
TEST_F(SwitchesTest, FlipAndRotateValues) {
  const std::pair<std::vector<std::string>, Transform> cases[] = {
      {{"-flip", "h"}, Transform::flip_horizontal}, {{"-f", "HORIZONTAL"}, Transform::flip_horizontal},
      {{"-flip", "v"}, Transform::flip_vertical},   {{"-rot", "90"}, Transform::rotate_90},
      {{"-rotate", "180"}, Transform::rotate_180},  {{"-rot", "270"}, Transform::rotate_270},
  };
  for (const auto& [args, transform] : cases) {
    parse(args);
    EXPECT_EQ(options.transform, transform) << args[0] << " " << args[1];
  }
  for (const char* bad : {"", "x", "hv", "horizontally", static_cast<const char*>(nullptr)})
    expect_bad_value("-flip", "flip needs horizontal or vertical", bad);
  for (const char* bad : {"9", "18", "27", "360", "0", "-90", "900", static_cast<const char*>(nullptr)})
    expect_bad_value("-rot", "rotate needs 90, 180 or 270", bad);
}

// Giving the same transform twice is accepted, while a second, different one ends the run. -trim,
// -g and -perfect are not transforms and combine with one.
TEST_F(SwitchesTest, OnlyOneTransformAtATime) {
  parse({"-rot", "90", "-rot", "90", "-trim", "-g", "-perfect"});
  EXPECT_EQ(options.transform, Transform::rotate_90);
  expect_usage({"-rot", "90", "-flip", "h", "x"}, "can only do one image transformation at a time");
  expect_usage({"-transpose", "-transverse"}, "can only do one image transformation at a time");
}

TEST_F(SwitchesTest, RestartValues) {
  // The interval in force after the switches: the last, except that 0 MCU rows leave an
  // interval in MCUs as it was.
  struct Case {
    std::vector<std::string> values;
    const char* restart;
  };
  // The option keeps the text as typed, so "7x" and "+3" come back unchanged. After "5b", a "0"
  // counts rows and leaves "5b" standing, while "0b" counts MCUs and replaces it. After "5" both
  // values count rows, so "0" wins.
  const Case cases[] = {
      {{"10"}, "10"},       {{"0"}, "0"},
      {{"65535"}, "65535"}, {{"2b"}, "2b"},
      {{"2B"}, "2B"},       {{"7x"}, "7x"},
      {{"+3"}, "+3"},       {{"0b"}, "0b"},
      {{"5b", "3"}, "3"},   {{"5b", "0"}, "5b"},
      {{"5", "0"}, "0"},    {{"5b", "0", "0b"}, "0b"},
      {{"3", "2b"}, "2b"},  {{"5b", "0", "4"}, "4"},
  };
  for (const Case& k : cases) {
    std::vector<std::string> args;
    // Repeats the switch for each value: {"5b", "0"} becomes -restart 5b -restart 0.
    for (const std::string& value : k.values) args.insert(args.end(), {"-restart", value});
    parse(args);
    EXPECT_EQ(options.restart, k.restart) << ::testing::PrintToString(k.values);
  }
  // 65536 is one past the limit, and the long row of nines must be refused, not wrapped into the
  // range.
  for (const char* bad :
       {"65536", "-1", "b", "", "x5", "99999999999999999999", static_cast<const char*>(nullptr)})
    expect_bad_value("-restart", "restart needs a number from 0 to 65535 (MCU rows, or MCUs with B)", bad);
}

// Limits are stored in bytes with decimal units. A plain number counts thousands, so "64" gives
// 64000, and a "k" changes nothing: "5k" gives 5000. With "m" or "M" it counts millions.
TEST_F(SwitchesTest, MaxMemoryValues) {
  const std::pair<const char*, uint64_t> cases[] = {
      {"0", 0}, {"64", 64000}, {"2m", 2000000}, {"2M", 2000000}, {"5k", 5000}};
  for (const auto& [value, limit] : cases) {
    parse({"-max", value});
    EXPECT_EQ(options.max_memory, limit) << value;
  }
  // The option has to be able to be absent, because "-max 0" stores a real 0.
  parse({});
  EXPECT_FALSE(options.max_memory.has_value());  // JPEGMEM's, or none
  // A negative limit is none the memory manager can keep to.
  for (const char* bad : {"", "m", "x1", "-5", static_cast<const char*>(nullptr)})
    expect_bad_value("-maxmemory", "maxmemory needs a number (thousands of bytes, or millions with M)", bad);
}

// A crop value that does not parse gets a line of its own without the usage text; a missing value
// is an ordinary usage error. 4294967312 is 2^32 + 16, so 32-bit arithmetic would turn it into 16.
TEST_F(SwitchesTest, BogusCropValueIsReported) {
  for (const std::string bogus :
       {"bogus", "4294967312x4294967312+0+0"}) {  // the second once wrapped to 16x16
    const auto [status, text] = parse_to_exit({"-crop", bogus});
    EXPECT_EQ(status, 1);
    EXPECT_EQ(text, "quelvix: bogus -crop argument '" + bogus + "'\n");
  }
  expect_usage({"-crop"}, "-crop needs WxH+X+Y");
}

// "in.jpg" is argument 7 and ends the parsing, so the "-bogus" after it raises no error.
TEST_F(SwitchesTest, FileNameSwitchesAndTheFirstNonSwitch) {
  EXPECT_EQ(parse({"-icc", "p.icc", "-outf", "out.jpg", "-scans", "s.txt", "in.jpg", "-bogus", "x"}), 7);
  EXPECT_STREQ(settings.icc_file_name, "p.icc");
  EXPECT_STREQ(settings.output_file_name, "out.jpg");
  EXPECT_STREQ(settings.scan_file_name, "s.txt");
  // A missing value is named with the switch's full name.
  const std::pair<const char*, const char*> file_switches[] = {
      {"-icc", "icc"}, {"-outf", "outfile"}, {"-scans", "scans"}};
  for (const auto& [typed, name] : file_switches)
    expect_bad_value(typed, std::string(name) + " needs a file name", nullptr);
}

}  // namespace
}  // namespace plorvex
