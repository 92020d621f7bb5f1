// End-to-end runs of the tool beyond the conformance sweep: restart intervals per scan,
// the tuned defaults on a photograph, memory limits, the standard streams and -outfile,
// refused inputs, and arithmetic coding both ways.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "decode/decoder_fixture.h"
#include "decode/huffman_test_support.h"
#include "support/coefficient_reader.h"
#include "support/jpeg_segments.h"
#include "support/rewrite_checks.h"
#include "support/test_files.h"
#include "support/tool_runner.h"

namespace plorvex::test {
namespace {

const char* const yuv420 = "conformance/baseline/32x32x8_ycbcr_2x2_1x1_1x1_interleaved.jpg";

// With "-restart 1" the interleaved scans of a 4:2:0 image restart every 2 MCUs and its
// single-component scans every 4 (luminance) or 2 (chrominance) blocks. The tuned runs start
// from a copy with standard tables, which they are sure to beat, so that the scans they
// pick from the search are written, each with the interval it needs.
TEST(RestartIntervals, EveryScanOfA420ImageCarriesItsOwnInterval) {
  const std::vector<uint8_t> original = read_file(data_path(yuv420));
  const ToolRun standard = run_quelvix({"-revert", data_path(yuv420)});
  ASSERT_EQ(standard.exit_status, 0) << standard.errors;
  ASSERT_TRUE(is_lossless_rewrite(original, standard.output));
  struct Case {
    std::vector<std::string> switches;
    bool tuned;
  };
  const Case cases[] = {{{"-revert"}, false},
                        {{"-revert", "-fastcrush", "-progressive"}, false},
                        {{"-fastcrush"}, true},
                        {{}, true}};
  for (const std::string restart : {"1", "2B"}) {
    for (const Case& c : cases) {
      std::string described = "-restart " + restart;
      for (const std::string& a : c.switches) described += " " + a;
      SCOPED_TRACE(described);
      std::vector<std::string> arguments = c.switches;
      arguments.insert(arguments.end(), {"-restart", restart});
      const ToolRun run = run_quelvix(arguments, standard.output);
      ASSERT_EQ(run.exit_status, 0) << run.errors;
      EXPECT_TRUE(is_lossless_rewrite(original, run.output));
      if (c.tuned) {
        EXPECT_LT(run.output.size(), standard.output.size());
      }
      EXPECT_TRUE(has_restart_intervals(run.output, restart));
    }
  }
}

// A baseline photograph with standard tables gets smaller under the tuned defaults, both
// with the scan search and without it, and stays lossless.
TEST(TunedDefaults, ShrinkABaselinePhotograph) {
  const std::string photo = data_path("samples/rocket-640x427-baseline-444-icc.jpg");
  const std::vector<uint8_t> input = read_file(photo);
  for (const std::vector<std::string>& switches : {std::vector<std::string>{}, {"-fastcrush"}}) {
    SCOPED_TRACE(switches.empty() ? "default" : switches[0]);
    std::vector<std::string> arguments = switches;
    arguments.push_back(photo);
    const ToolRun run = run_quelvix(arguments);
    ASSERT_EQ(run.exit_status, 0) << run.errors;
    EXPECT_LT(run.output.size(), input.size());
    const ReadResult read = read_coefficient_image(run.output);
    EXPECT_TRUE(read.ok && read.image.progressive);
    EXPECT_TRUE(is_lossless_rewrite(input, run.output));
  }
}

// A frame whose components 1 and 3 share identifier 3: the interleaved scan names them
// unambiguously (scan position 2 is looked up from frame position 2 on), a scan of the third
// component alone cannot. Built from a conformance file by changing the first identifier.
TEST(RefusedInputs, RepeatedComponentIdentifiersAreNeverWrittenAmbiguously) {
  std::vector<uint8_t> input = read_file(data_path("conformance/baseline/32x32x8_ycbcr_interleaved.jpg"));
  for (size_t i = 0; i + 3 < input.size(); ++i) {
    if (input[i] == 0xFF && input[i + 1] == 0xC0) input[i + 10] = 3;  // SOF0: first component id
    if (input[i] == 0xFF && input[i + 1] == 0xDA) {                   // SOS: first scan component
      input[i + 5] = 3;
      break;
    }
  }
  // The sequential rewrite has one interleaved scan again: allowed, and it keeps every
  // coefficient. (The independent decoder has its own view of repeated identifiers.)
  const ToolRun sequential = run_quelvix({"-revert"}, input);
  EXPECT_EQ(sequential.exit_status, 0) << sequential.errors;
  const ReadResult before = read_coefficient_image(input);
  const ReadResult after = read_coefficient_image(sequential.output);
  ASSERT_TRUE(after.ok) << after.error_text;
  ASSERT_EQ(after.image.components.size(), 3u);
  for (size_t c = 0; c < 3; ++c) {
    EXPECT_EQ(after.image.components[c].blocks, before.image.components[c].blocks) << c;
  }
  // Scans of one component would be read into the first component's arrays: refused.
  for (const std::vector<std::string>& switches : {std::vector<std::string>{},
                                                   {"-revert", "-progressive"},
                                                   {"-arithmetic", "-progressive", "-revert"}}) {
    const ToolRun run = run_quelvix(switches, input);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.errors, "Invalid component ID 3 in SOS\n");
    EXPECT_TRUE(run.output.empty());
  }
  // The fuzzer's own case (with damaged bytes before its scan) meets the same refusal.
  const ToolRun found = run_quelvix({data_path("fuzz/repeated_component_id.jpg")});
  EXPECT_EQ(found.exit_status, 1);
  EXPECT_EQ(found.errors,
            "Corrupt JPEG data: 158 extraneous bytes before marker 0xda\nInvalid component ID 3 in SOS\n");
  EXPECT_TRUE(found.output.empty());
}

// The photograph's coefficient arrays take about 1.7 MB: a 64-kilobyte limit from JPEGMEM
// or -maxmemory refuses them (there is no backing store), 64 megabytes hold them, and
// "-maxmemory 0" lifts the limit that JPEGMEM set.
TEST(MemoryLimit, EnvironmentAndSwitchBoundTheCoefficientArrays) {
  const std::string photo = data_path("samples/rocket-640x427-baseline-444-icc.jpg");
  struct Case {
    std::vector<std::string> switches;
    std::string jpegmem;
    bool refused;
  };
  const Case cases[] = {
      {{}, "64", true},
      {{}, "64m", false},
      {{"-maxmemory", "64"}, "", true},
      {{"-maxmemory", "64M"}, "64", false},
      {{"-maxmemory", "0"}, "64", false},
      {{"-revert"}, "64", true},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = c.switches;
    arguments.push_back(photo);
    std::string described = "JPEGMEM=" + c.jpegmem;
    for (const std::string& s : c.switches) described += " " + s;
    SCOPED_TRACE(described);
    const ToolRun run = run_quelvix(arguments, {}, {"JPEGMEM=" + c.jpegmem});
    if (c.refused) {
      EXPECT_EQ(run.exit_status, 1);
      EXPECT_NE(run.errors.find("Backing store not supported"), std::string::npos) << run.errors;
      EXPECT_TRUE(run.output.empty());
    } else {
      EXPECT_EQ(run.exit_status, 0) << run.errors;
      EXPECT_FALSE(run.output.empty());
    }
  }
}

// The largest grayscale frame, 65500 x 65500, needs 8.6 GB of coefficient arrays: beyond 32
// bits, yet a limit is still a limit and refuses it for want of backing store (the header
// alone suffices, as the arrays are sized before any data is read). Without a limit, or
// with one that holds them, 64-bit builds process such frames.
TEST(MemoryLimit, ArraysPastFourGigabytesAreRefusedByALimitTooSmall) {
  if (sizeof(void*) < 8) GTEST_SKIP() << "32-bit builds cannot address such arrays at all";
  const std::vector<uint8_t> header =
      join({soi(), dqt(0), sof(0xC0, 65500, 65500, {{1, 0x11, 0}}), sos({{1, 0x00}}), eoi()});
  // The refusal says what the arrays need (65504 x 65504 pixels in 128-byte blocks).
  for (const std::string limit : {"1000", "8000"}) {
    SCOPED_TRACE(limit);
    const ToolRun run = run_quelvix({"-maxmemory", limit + "m"}, header);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.errors,
              "Backing store not supported: the file needs 8581567 thousand bytes of memory, the "
              "limit is " +
                  limit + "000 thousand\n");
    EXPECT_TRUE(run.output.empty());
  }
}

// A progressive Huffman frame keeps a 64-bit mask of non-zero coefficients beside each
// 128-byte block, and the limit counts it with the arrays: a 2048 x 2048 grayscale frame
// (8,388,608 bytes of blocks, 524,288 of masks) is refused a limit that holds the blocks
// alone, and read (its one scan has no data: a warning) with room for both.
TEST(MemoryLimit, ProgressiveFramesAreBudgetedWithTheirNonzeroMasks) {
  const Bytes header = join({soi(), dqt(0), dht(0, 0, definition_of(luminance_dc_table)),
                             sof(0xC2, 2048, 2048, {{1, 0x11, 0}}), sos({{1, 0x00}}, 0, 0, 0x00), eoi()});
  struct Case {
    const char* limit;  // thousands of bytes
    bool refused;
  };
  for (const Case& c : {Case{"8600", true}, Case{"9000", false}}) {
    SCOPED_TRACE(c.limit);
    const ToolRun run = run_quelvix({"-revert", "-maxmemory", c.limit}, header);
    if (c.refused) {
      EXPECT_EQ(run.exit_status, 1);
      EXPECT_EQ(
          run.errors,
          "Backing store not supported: the file needs 8932 thousand bytes of memory, the limit is 8600 "
          "thousand\n");
      EXPECT_TRUE(run.output.empty());
    } else {
      EXPECT_EQ(run.exit_status, 2) << run.errors;
      EXPECT_FALSE(run.output.empty());
    }
  }
}

TEST(StandardStreams, StdinToStdoutAndOutfileGiveTheSameFile) {
  const std::vector<uint8_t> input = read_file(data_path(yuv420));
  const ToolRun named = run_quelvix({data_path(yuv420)});
  ASSERT_EQ(named.exit_status, 0) << named.errors;
  const ToolRun piped = run_quelvix({}, input);
  ASSERT_EQ(piped.exit_status, 0) << piped.errors;
  EXPECT_EQ(piped.output, named.output);

  TempDir dir;
  const ToolRun to_file = run_quelvix({"-outfile", dir.file("out.jpg"), data_path(yuv420)});
  ASSERT_EQ(to_file.exit_status, 0) << to_file.errors;
  EXPECT_TRUE(to_file.output.empty());
  EXPECT_EQ(read_file(dir.file("out.jpg")), named.output);
}

TEST(StandardStreams, OutputMayReplaceTheInputFile) {
  TempDir dir;
  const std::vector<uint8_t> input = read_file(data_path(yuv420));
  write_file(dir.file("image.jpg"), input);
  const ToolRun run =
      run_quelvix({"-revert", "-optimize", "-outfile", dir.file("image.jpg"), dir.file("image.jpg")});
  ASSERT_EQ(run.exit_status, 0) << run.errors;
  EXPECT_TRUE(is_lossless_rewrite(input, read_file(dir.file("image.jpg"))));
}

TEST(RefusedInputs, TwelveBitLosslessLsAndDnlFilesStopWithStatus1) {
  struct Case {
    std::string name;
    std::string message;  // expected in the error text; empty: any message
  };
  std::vector<Case> cases;
  for (const std::string& name : list_jpeg_files("conformance/extended_huffman")) {
    if (name.find("x12_") != std::string::npos) cases.push_back({name, "Unsupported JPEG data precision 12"});
  }
  for (const std::string& name : list_jpeg_files("conformance/unsupported")) cases.push_back({name, ""});
  // A frame height of 0, to be given by a DNL segment after the first scan, is refused.
  for (const char* folder : {"baseline", "extended_huffman", "progressive_huffman"}) {
    cases.push_back(
        {std::string("conformance/") + folder + "/32x32x8_dnl.jpg", "Empty JPEG image (DNL not supported)"});
  }
  ASSERT_GE(cases.size(), 10u);
  for (const Case& c : cases) {
    for (const std::vector<std::string>& switches : {std::vector<std::string>{}, {"-revert"}}) {
      std::vector<std::string> arguments = switches;
      arguments.push_back(data_path(c.name));
      const ToolRun run = run_quelvix(arguments);
      EXPECT_EQ(run.exit_status, 1) << c.name << ": " << run.errors;
      EXPECT_TRUE(run.output.empty()) << c.name;
      EXPECT_NE(run.errors, "") << c.name;
      EXPECT_NE(run.errors.find(c.message), std::string::npos) << c.name << ": " << run.errors;
    }
  }
}

// Arithmetic inputs rewritten with Huffman coding keep the coefficients and pixels of the
// same image's baseline file (the independent decoder reads only Huffman files), and our
// reader reads the arithmetic file itself to the same coefficients.
TEST(ArithmeticCoding, ArithmeticInputsRewriteToTheirBaselineImage) {
  for (const char* folder : {"conformance/extended_arithmetic", "conformance/progressive_arithmetic"}) {
    for (const std::string& name : list_jpeg_files(folder)) {
      const std::string baseline_name = "conformance/baseline/" + name.substr(name.rfind('/') + 1);
      // The conditioning variants have no baseline twin; DNL files are refused.
      if (!std::filesystem::exists(data_path(baseline_name)) || name.find("_dnl") != std::string::npos)
        continue;
      const std::vector<uint8_t> baseline = read_file(data_path(baseline_name));
      const ReadResult expected = read_coefficient_image(baseline);
      ASSERT_TRUE(expected.ok) << baseline_name << ": " << expected.error_text;
      for (const std::vector<std::string>& switches :
           {std::vector<std::string>{"-fastcrush"}, {"-revert"}, {}}) {
        SCOPED_TRACE(name + (switches.empty() ? "" : " " + switches[0]));
        std::vector<std::string> arguments = switches;
        arguments.push_back(data_path(name));
        const ToolRun run = run_quelvix(arguments);
        ASSERT_EQ(run.exit_status, 0) << run.errors;
        const ReadResult actual = read_coefficient_image(run.output);
        ASSERT_TRUE(actual.ok) << actual.error_text;
        EXPECT_TRUE(same_coefficients(expected.image, actual.image));
        // The tuned defaults may keep the smaller arithmetic input; a new file is Huffman.
        const bool kept_input = run.output == read_file(data_path(name));
        if (switches == std::vector<std::string>{"-revert"}) {
          EXPECT_FALSE(kept_input);
        }
        if (!kept_input) {
          EXPECT_FALSE(actual.image.arithmetic);
          EXPECT_TRUE(same_pixels(baseline, run.output));
        }
      }
      const ReadResult direct = read_coefficient_image(read_file(data_path(name)));
      ASSERT_TRUE(direct.ok) << name << ": " << direct.error_text;
      EXPECT_EQ(direct.image.warnings, 0) << name;
      EXPECT_TRUE(same_coefficients(expected.image, direct.image)) << name;
    }
  }
}

// The conditioning variants (non-default DAC values) read without warnings and rewrite
// losslessly into Huffman coding.
TEST(ArithmeticCoding, ConditioningVariantsRewriteLosslessly) {
  for (const char* folder : {"conformance/extended_arithmetic", "conformance/progressive_arithmetic"}) {
    for (const std::string& name : list_jpeg_files(folder)) {
      if (name.find("conditioning") == std::string::npos) continue;
      const std::vector<uint8_t> input = read_file(data_path(name));
      const ToolRun run = run_quelvix({"-fastcrush", data_path(name)});
      ASSERT_EQ(run.exit_status, 0) << name << ": " << run.errors;
      const ReadResult before = read_coefficient_image(input);
      const ReadResult after = read_coefficient_image(run.output);
      ASSERT_TRUE(before.ok && after.ok) << name << ": " << before.error_text << after.error_text;
      EXPECT_TRUE(same_coefficients(before.image, after.image)) << name;
    }
  }
}

TEST(ArithmeticCoding, ArithmeticOutputKeepsTheCoefficients) {
  // The standard defaults, sequential and progressive; arithmetic_rewrite_test.cc sweeps the
  // tuned runs.
  const std::vector<std::vector<std::string>> switch_sets = {{"-revert", "-arithmetic"},
                                                             {"-revert", "-arithmetic", "-progressive"}};
  for (const std::string& name : list_jpeg_files("conformance/baseline")) {
    if (name.find("_dnl") != std::string::npos) continue;
    const std::vector<uint8_t> input = read_file(data_path(name));
    const ReadResult expected = read_coefficient_image(input);
    ASSERT_TRUE(expected.ok) << name;
    for (std::vector<std::string> arguments : switch_sets) {
      SCOPED_TRACE(name + " " + arguments.back());
      arguments.push_back(data_path(name));
      const ToolRun run = run_quelvix(arguments);
      ASSERT_EQ(run.exit_status, 0) << run.errors;
      const ReadResult actual = read_coefficient_image(run.output);
      ASSERT_TRUE(actual.ok) << actual.error_text;
      EXPECT_EQ(actual.image.warnings, 0);
      if (run.output != input) {
        EXPECT_TRUE(actual.image.arithmetic);
      }
      EXPECT_TRUE(same_coefficients(expected.image, actual.image));
    }
  }
}

}  // namespace
}  // namespace plorvex::test
