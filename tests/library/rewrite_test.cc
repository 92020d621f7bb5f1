// plorvex::rewrite() for other programs: the same bytes as the tool for the same request,
// from several threads at once; its refusals as typed errors; its messages.

#include "plorvex/rewrite.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "support/coefficient_reader.h"
#include "support/switch_sets.h"
#include "support/test_files.h"
#include "support/tool_runner.h"
#include "tool/switches.h"

namespace plorvex::test {
namespace {

// One request written both ways: the tool's switches and the library's options.
struct Request {
  // The switches come without a file name, which callers append. Both fields have to ask for the
  // same thing, since the outputs are compared byte for byte.
  std::vector<std::string> switches;
  RewriteOptions options;
};

// files: a folder where the request with an ICC profile and a scan script keeps them.
std::vector<Request> requests(const TempDir& files) {
  // Entry 0 stays as built: no switches, default options. The threaded test picks entries 0, 2 and
  // 4 by position, so a request inserted before them would silently change what the non-baseline
  // files are tested with.
  std::vector<Request> list(9);
  list[1].switches = {"-fastcrush"};
  list[1].options.fastcrush = true;
  list[2].switches = {"-revert"};
  list[2].options.revert = true;
  list[3].switches = {"-arithmetic"};
  list[3].options.arithmetic = true;
  list[4].switches = {"-copy", "all", "-rotate", "90", "-trim"};
  list[4].options.copy = MarkerCopy::all;
  list[4].options.transform = Transform::rotate_90;
  list[4].options.trim = true;
  list[5].switches = {"-copy", "none", "-grayscale", "-crop", "20x12+3+5", "-restart", "1"};
  list[5].options.copy = MarkerCopy::none;
  list[5].options.grayscale = true;
  list[5].options.crop = "20x12+3+5";
  list[5].options.restart = "1";
  list[6].switches = {"-revert", "-restart", "2b", "-flip", "vertical"};
  list[6].options.revert = true;
  list[6].options.restart = "2b";
  list[6].options.transform = Transform::flip_vertical;
  list[7].switches = {"-autorotate", "-copy", "all"};
  list[7].options.autorotate = true;
  list[7].options.copy = MarkerCopy::all;
  // One scan takes the DC coefficients of components 0, 1 and 2, then three scans take
  // coefficients 1 to 63 of one component each, so nothing is left uncoded.
  const std::string script = "0 1 2: 0 0 0 0; 0: 1 63 0 0; 1: 1 63 0 0; 2: 1 63 0 0;";
  list[8].options.icc_profile = make_icc_profile(3000);
  list[8].options.copy = MarkerCopy::all;
  list[8].options.scan_script = script;
  // The library takes the profile and the script as contents, the tool as paths. The folder
  // therefore has to outlive the tool runs, not just this function.
  write_file(files.file("p.icc"), list[8].options.icc_profile);
  write_file(files.file("s.txt"), std::vector<uint8_t>(script.begin(), script.end()));
  list[8].switches = {"-copy", "all", "-icc", files.file("p.icc"), "-scans", files.file("s.txt")};
  // The coding choices combine as the switches do.
  struct Coding {
    std::vector<std::string> switches;
    bool arithmetic, fastcrush, revert, progressive, optimize, best;
  };
  // Flags are filled by position in the order of the fields above, so the first row sets revert
  // and optimize. The row with -restart has to stay last, because list.back() is given its
  // interval below.
  const Coding codings[] = {
      {{"-revert", "-optimize"}, false, false, true, false, true, false},
      {{"-revert", "-progressive"}, false, false, true, true, false, false},
      {{"-revert", "-arithmetic"}, true, false, true, false, false, false},
      {{"-arithmetic", "-fastcrush"}, true, true, false, false, false, false},
      {{"-best"}, false, false, false, false, false, true},
      {{"-revert", "-optimize", "-progressive", "-fastcrush"}, false, true, true, true, true, false},
      {{"-progressive", "-restart", "5b", "-restart", "0"}, false, false, false, true, false, false},
  };
  for (const Coding& coding : codings) {
    Request& r = list.emplace_back();
    r.switches = coding.switches;
    r.options.arithmetic = coding.arithmetic;
    r.options.fastcrush = coding.fastcrush;
    r.options.revert = coding.revert;
    r.options.progressive = coding.progressive;
    r.options.optimize = coding.optimize;
    r.options.best = coding.best;
  }
  // -restart 0 in MCU rows leaves an interval in MCUs in force.
  list.back().options.restart = "5b";
  return list;
}

// The request pointer refers into the test's vector of requests, which must neither grow nor go
// away while jobs exist.
struct Job {
  std::string name;
  const Request* request;
  ToolRun expected;
};

// What the library gives for a job, in the tool's terms: the bytes, or the message line.
struct Outcome {
  std::vector<uint8_t> output;
  std::string error;
  bool warned = false;
};

// Turns a refusal into text that can be compared after the threads have ended; output then stays
// empty. Only RewriteError is caught: any other exception would escape the thread's function and
// end the whole process.
Outcome library_outcome(const Job& job, const std::vector<uint8_t>& input) {
  Outcome outcome;
  try {
    const RewriteResult result = rewrite(input, job.request->options);
    outcome.output = result.output;
    outcome.warned = result.warning_count != 0;
  } catch (const RewriteError& error) {
    outcome.error = error.what();
  }
  return outcome;
}

// The tool runs first, one job after another; then eight threads call the library on the same
// inputs, and the main thread compares the results by job index once all have ended.
TEST(LibraryRewrite, ThreadsAtOnceWriteTheToolsBytes) {
  const TempDir files;
  const std::vector<Request> all_requests = requests(files);
  std::vector<Job> jobs;
  std::vector<std::vector<uint8_t>> inputs;
  for (const char* folder :
       {"conformance/baseline", "conformance/extended_huffman", "conformance/progressive_huffman",
        "conformance/extended_arithmetic", "conformance/progressive_arithmetic"}) {
    // Every request on the baseline files; the defaults, -revert and a transform on the rest.
    const bool baseline = std::string(folder) == "conformance/baseline";
    for (const std::string& name : list_jpeg_files(folder)) {
      for (size_t r = 0; r < all_requests.size(); ++r) {
        if (!baseline && r != 0 && r != 2 && r != 4) continue;
        const Request& request = all_requests[r];
        std::vector<std::string> arguments = request.switches;
        arguments.push_back(data_path(name));
        jobs.push_back({name, &request, run_quelvix(arguments)});
      }
    }
  }
  for (const Job& job : jobs) inputs.push_back(read_file(data_path(job.name)));

  // Sized up front: each thread writes to different elements and the vector never reallocates, so
  // no lock is needed.
  std::vector<Outcome> outcomes(jobs.size());
  std::atomic<size_t> next{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      // The atomic increment hands each index to one thread. With 10 jobs, indexes 0 to 9 are
      // worked on, then each of the eight threads draws one number past the end and stops, leaving
      // the counter at 18.
      for (size_t i; (i = next++) < jobs.size();) outcomes[i] = library_outcome(jobs[i], inputs[i]);
    });
  }
  for (std::thread& thread : threads) thread.join();

  int rewritten = 0;
  for (size_t i = 0; i < jobs.size(); ++i) {
    const Job& job = jobs[i];
    SCOPED_TRACE(job.name + " " + testing::PrintToString(job.request->switches));
    // Status 1 is a refusal, 2 a file written with warnings.
    if (job.expected.exit_status == 1) {
      // The tool prints the codec's message as it is, its own refusals after its name.
      EXPECT_FALSE(outcomes[i].error.empty());
      // The tool may print its name first, so a substring is enough, but the added line break
      // requires the message to run to the end of its line. An empty error would match any line,
      // hence the check before.
      EXPECT_NE(job.expected.errors.find(outcomes[i].error + "\n"), std::string::npos)
          << job.expected.errors << " / " << outcomes[i].error;
      continue;
    }
    EXPECT_EQ(outcomes[i].error, "");
    EXPECT_EQ(outcomes[i].output, job.expected.output);
    EXPECT_EQ(outcomes[i].warned, job.expected.exit_status == 2);
    ++rewritten;
  }
  // Refused jobs are not counted, so empty folders or a tool that refuses nearly everything cannot
  // pass for success.
  EXPECT_GT(rewritten, 500);
}

// Every switch set the build comparison runs, read into options by the tool's parser and
// handed to the library: the tool's bytes, or its refusal.
TEST(LibraryRewrite, CompareScriptSwitchSetsGiveTheToolsBytes) {
  for (std::vector<std::string> switches : compare_script_switch_sets()) {
    SCOPED_TRACE(testing::PrintToString(switches));
    std::vector<std::string> arguments{"quelvix"};
    arguments.insert(arguments.end(), switches.begin(), switches.end());
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    ToolSettings settings;
    // Only switches are passed, so the parser has to reach the end. The argv pointers refer into
    // the strings of arguments, which must stay unchanged until it returns.
    ASSERT_EQ(parse_switches(settings, static_cast<int>(argv.size()), argv.data()),
              static_cast<int>(argv.size()));
    for (const char* name :
         {"samples/rocket-640x427-baseline-444-icc.jpg", "conformance/baseline/32x32x8_ycbcr_2x2_1x1_1x1.jpg",
          "conformance/progressive_arithmetic/32x32x8_ycbcr.jpg"}) {
      std::vector<std::string> tool_arguments = switches;
      tool_arguments.push_back(data_path(name));
      const ToolRun tool = run_quelvix(tool_arguments);
      try {
        // If the library refuses, control leaves before either check and the catch block requires
        // a refusal from the tool too. If only the tool refuses, the status check fails, as it
        // does for a warning.
        EXPECT_EQ(rewrite(read_file(data_path(name)), settings.options).output, tool.output) << name;
        EXPECT_EQ(tool.exit_status, 0) << name;
      } catch (const RewriteError& error) {
        EXPECT_EQ(tool.exit_status, 1) << name;
        EXPECT_NE(tool.errors.find(error.what()), std::string::npos) << name;
      }
    }
  }
}

RewriteOptions with_script(const std::string& text) {
  RewriteOptions options;
  options.scan_script = text;
  return options;
}

TEST(LibraryRewrite, RefusalsCarryTheirCode) {
  const std::vector<uint8_t> colour =
      read_file(data_path("conformance/baseline/32x32x8_ycbcr_2x2_1x1_1x1.jpg"));
  // With 4:2:2 sampling an MCU covers 16x8 samples: 44 columns leave 12 over and 20 rows leave 4,
  // so the edge MCUs are partial and a rotation with perfect set has to be refused.
  const std::vector<uint8_t> odd = read_file(data_path("generated/44x20x8_ycbcr_422.jpg"));
  RewriteOptions bad_crop, imperfect, not_icc, bad_restart;
  bad_crop.crop = "10x";
  imperfect.transform = Transform::rotate_90;
  imperfect.perfect = true;
  not_icc.icc_profile = std::vector<uint8_t>(200, 'x');
  // One more than 65535, the largest interval the 16-bit field of a JPEG restart definition can
  // hold.
  bad_restart.restart = "65536";
  struct Case {
    const char* what;
    const std::vector<uint8_t>* input;
    RewriteOptions options;
    int code;  // -1: any codec code
    const char* message;
  };
  const std::vector<uint8_t> not_jpeg = {'G', 'I', 'F', '8'};
  // The script with bad values opens with coefficients 1 to 63 of component 0 before any DC scan;
  // the last one codes them for components 0 and 1 but not for 2.
  const Case cases[] = {
      {"not a JPEG", &not_jpeg, {}, -1, "Not a JPEG file: starts with 0x47 0x49"},
      {"bad crop", &colour, bad_crop, 0, "bogus crop argument '10x'"},
      {"imperfect", &odd, imperfect, 0, "transformation is not perfect"},
      {"not an ICC profile", &colour, not_icc, 0, "ICC profile data is not an ICC profile"},
      {"bad restart", &colour, bad_restart, 0, "bogus restart interval '65536'"},
      {"script syntax", &colour, with_script("0 1 2;;"), 0, "Non-numeric data in the scan script"},
      {"script values", &colour, with_script("0: 1 63 0 0;"), -1,
       "Invalid progressive parameters at scan script entry 1"},
      {"script leaves coefficients", &colour, with_script("0 1 2: 0 0 0 0; 0: 1 63 0 0; 1: 1 63 0 0;"), 0,
       "scan script leaves coefficients 1-63 of component 2 incompletely coded"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    try {
      rewrite(*k.input, k.options);
      ADD_FAILURE() << "accepted";
    } catch (const RewriteError& error) {
      if (k.code >= 0) {
        EXPECT_EQ(error.code(), k.code);
      } else {
        EXPECT_GT(error.code(), 0);
      }
      EXPECT_STREQ(error.what(), k.message);
    }
  }
}

// Trace level 1 adds lines beside the warning, so there is an order to compare. The damage counts
// as a warning, not a refusal, which is why the output must still decode.
TEST(LibraryRewrite, MessagesReachTheCallbackAndTheResultInOrder) {
  const std::vector<uint8_t> damaged = read_file(data_path("requests/stray_eoi.jpg"));
  std::vector<std::string> seen;
  RewriteOptions options;
  options.trace_level = 1;
  options.on_message = [&](const std::string& line) { seen.push_back(line); };
  const RewriteResult result = rewrite(damaged, options);
  EXPECT_GT(result.warning_count, 0u);
  EXPECT_EQ(result.messages, seen);
  ASSERT_GT(seen.size(), 1u) << "trace lines and the warning";
  bool warning_seen = false;
  for (const std::string& line : seen)
    warning_seen = warning_seen || line.find("Corrupt JPEG data") != std::string::npos;
  EXPECT_TRUE(warning_seen);
  EXPECT_TRUE(read_coefficient_image(result.output).ok);
}

TEST(LibraryRewrite, SmallerInputIsKeptOnlyWhenItHoldsWhatWasAsked) {
  const std::vector<uint8_t> tiny = read_file(data_path("conformance/baseline/32x32x8_grayscale.jpg"));
  const RewriteResult kept = rewrite(tiny, {});
  EXPECT_TRUE(kept.input_kept);
  EXPECT_EQ(kept.output, tiny);
  RewriteOptions restart;
  // The input may be returned only while it satisfies the request. An interval of one MCU row
  // splits the 32 sample rows of this grayscale picture into four parts, and the result has to be
  // written although the markers make it larger.
  restart.restart = "1";
  const RewriteResult rewritten = rewrite(tiny, restart);
  EXPECT_FALSE(rewritten.input_kept);
  EXPECT_GT(rewritten.output.size(), tiny.size());
}

}  // namespace
}  // namespace plorvex::test
