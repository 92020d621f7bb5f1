/*
 * Checks how the compression master validates scan scripts, computes frame and scan geometry, and
 * orders the passes of a job. Each test starts from a small frame with default parameters, changes
 * a few fields and then either expects a message code or reads back the computed values. The pass
 * tests run the real pass loop with an entropy encoder that only writes down each start, so the
 * order of passes appears as one string. A test that goes on after a fatal error must first
 * rebuild the compressor through the fixture, which also drops any script set before.
 */
#include "codec/encode/compression_master.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "codec/encode/coefficient_feeder.h"
#include "codec/encode/compression_params.h"
#include "codec/encode/destination.h"
#include "codec/encode/entropy_encoder.h"
#include "codec/encode/marker_writer.h"
#include "codec/search/scan_optimization.h"
#include "support/codec_errors.h"

namespace plorvex {
namespace {

// Notes each pass the master starts: "G" (gathering) or "O" (output), with the scan's
// Ss, Se, Ah, Al.
class PassRecorder final : public EntropyEncoder {
 public:
  void start_pass(Compressor& c, bool gather) override {
    // Ah and Al stand side by side without a separator: "O0-0/10 " is an output pass over
    // coefficient 0 with Ah = 1 and Al = 0.
    passes += (gather ? "G" : "O") + std::to_string(c.Ss) + "-" + std::to_string(c.Se) + "/" +
              std::to_string(c.Ah) + std::to_string(c.Al) + " ";
  }
  void encode_mcu(Compressor&, const CoefBlock* const*) override {}
  void finish_pass(Compressor&) override {}
  std::string passes;
};

ScanInfo scan(std::vector<int> components, int Ss, int Se, int Ah, int Al) {
  // The count keeps the full size while at most four indexes are stored, so a list of five yields
  // a count of 5 without writing past the index array.
  ScanInfo s{};
  s.component_count = static_cast<int32_t>(components.size());
  for (size_t i = 0; i < components.size() && i < 4; ++i) s.component_indexes[i] = components[i];
  s.Ss = Ss;
  s.Se = Se;
  s.Ah = Ah;
  s.Al = Al;
  return s;
}

class CompressionMasterTest : public ::testing::Test {
 protected:
  void SetUp() override { reset(ColorSpace::ycbcr, 3); }
  void TearDown() override { destroy_codec(c_); }

  // A 16 x 16 frame with the standard defaults of the colour space.
  void reset(ColorSpace space, int components) {
    // Runs on a fresh object at SetUp and on one that a fatal error has ended, so destroy_codec
    // has to accept both. It must come before the assignment, which would overwrite the pointers
    // to whatever the old object still owns.
    destroy_codec(c_);
    c_ = Compressor{};
    init_error_manager(&err_);
    c_.error_manager = &err_;
    create_compressor(c_);
    c_.input_color_space = space;
    c_.input_component_count = components;
    // Needs the input colour space and component count set above. Tests index c_.components
    // straight after reset().
    set_defaults(c_);
    c_.params.scan_optimization = false;
    c_.width = 16;
    c_.height = 16;
  }

  void use_script(const std::vector<ScanInfo>& script) {
    // The compressor gets only a pointer, so the script is copied into a member that lives as long
    // as the test. The count below comes from the argument, which leaves the padding entry
    // uncounted.
    script_ = script;
    script_.push_back({});  // keeps the pointer non-null for an empty script
    c_.scan_script = script_.data();
    c_.scan_count = static_cast<int32_t>(script.size());
  }

  // Gives the message code of the fatal error, or -1 when the operation returns normally.
  int fatal_code_of(void (*operation)(Compressor&)) {
    return test::fatal_code([&] { operation(c_); });
  }

  // Runs the pass loop of a job without feeding blocks; returns the passes started.
  std::string run_passes() {
    // The destination is handed the addresses of these two locals, so they have to stay alive
    // until its finish call; the buffer is freed only after that.
    uint8_t* buffer = nullptr;
    uint32_t size = 0;
    use_memory_destination(c_, &buffer, &size);
    c_.destination->start(c_);
    c_.marker_writer = create_marker_writer(c_);
    init_compression_master(c_);
    // Installed after init and before the first prepare_pass, so that every pass start of the loop
    // reaches the recorder.
    c_.entropy_encoder = &recorder_;
    c_.coefficient_feeder = pool_new<CoefficientFeeder>(c_, pool_image);
    CompressionMaster& m = *c_.compression_master;
    while (!m.last_pass) {
      m.prepare_pass(c_);
      m.finish_pass(c_);
    }
    c_.destination->finish(c_);
    std::free(buffer);
    // reset() does not clear the recorder, so a second run in the same test would append to the
    // first string.
    return recorder_.passes;
  }

  ErrorManager err_;
  Compressor c_;
  std::vector<ScanInfo> script_;
  PassRecorder recorder_;
};

TEST_F(CompressionMasterTest, ScriptErrors) {
  struct Case {
    const char* name;
    std::vector<ScanInfo> script;
    int code;
  };
  // Each script is meant to fail for the reason in its name. In the refinement case, for example,
  // the first AC scan leaves Al = 2, so the next must have Ah = 2 and Al = 1, but it asks for Al =
  // 0.
  const std::vector<Case> cases = {
      {"empty script", {}, msg_bad_scan_script},
      {"sequential: second scan of a component",
       {scan({0, 1, 2}, 0, 63, 0, 0), scan({1}, 0, 63, 0, 0)},
       msg_bad_scan_script},
      {"sequential: a component never sent", {scan({0, 1}, 0, 63, 0, 0)}, msg_missing_data},
      {"sequential: successive approximation", {scan({0, 1, 2}, 0, 63, 0, 1)}, msg_bad_progression_script},
      {"component positions not increasing", {scan({1, 0, 2}, 0, 0, 0, 0)}, msg_bad_scan_script},
      {"component position outside the frame", {scan({0, 1, 3}, 0, 0, 0, 0)}, msg_bad_scan_script},
      {"five components in a scan", {scan({0, 1, 2, 3, 4}, 0, 0, 0, 0)}, msg_component_count},
      {"AC scan with two components",
       {scan({0, 1, 2}, 0, 0, 0, 0), scan({1, 2}, 1, 63, 0, 0)},
       msg_bad_progression_script},
      {"AC before DC", {scan({0}, 1, 63, 0, 0), scan({0, 1, 2}, 0, 0, 0, 0)}, msg_bad_progression_script},
      {"DC scan reaching into AC", {scan({0, 1, 2}, 0, 5, 0, 0)}, msg_bad_progression_script},
      {"refinement with Al != Ah - 1",
       {scan({0, 1, 2}, 0, 0, 0, 0), scan({0}, 1, 63, 0, 2), scan({0}, 1, 63, 2, 0)},
       msg_bad_progression_script},
      {"first coding with Ah != 0", {scan({0, 1, 2}, 0, 0, 1, 0)}, msg_bad_progression_script},
      {"Al above 10", {scan({0, 1, 2}, 0, 0, 0, 11)}, msg_bad_progression_script},
      {"DC of component 2 never coded", {scan({0, 1}, 0, 0, 0, 0), scan({0}, 1, 63, 0, 0)}, msg_missing_data},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // Has to precede use_script(), because it replaces c_ and with it the script pointer and
    // count.
    reset(ColorSpace::ycbcr, 3);
    use_script(test.script);
    EXPECT_EQ(fatal_code_of(init_compression_master), test.code);
  }
}

// Only the search's own candidate script skips validation; a script of the user's is
// checked even while scan_optimization is on.
TEST_F(CompressionMasterTest, ScanOptimizationDoesNotExemptOtherScripts) {
  c_.params.scan_optimization = true;
  use_script({scan({0, 1, 2}, 0, 63, 0, 0), scan({1}, 0, 63, 0, 0)});
  EXPECT_EQ(fatal_code_of(init_compression_master), msg_bad_scan_script);

  reset(ColorSpace::ycbcr, 3);
  c_.params.scan_optimization = true;
  use_script({scan({0, 1, 2}, 0, 63, 0, 0)});
  // A single scan of 0 to 63 is a valid sequential script, so init succeeds, and the option alone
  // turns on neither the search nor progressive mode.
  EXPECT_EQ(fatal_code_of(init_compression_master), -1);
  EXPECT_FALSE(c_.compression_master->search_active);
  EXPECT_FALSE(c_.progressive);
}

TEST_F(CompressionMasterTest, CandidateScriptActivatesTheSearch) {
  reset(ColorSpace::grayscale, 1);
  c_.params.scan_optimization = true;
  use_scan_search(c_);
  // Builds the candidate script that init must recognise, so it runs first. The 23 scans belong to
  // the grayscale case, and a change to the candidate list changes that number.
  ASSERT_TRUE(search_progression(c_));
  ASSERT_EQ(c_.scan_count, 23);
  EXPECT_EQ(fatal_code_of(init_compression_master), -1);
  EXPECT_TRUE(c_.compression_master->search_active);
  EXPECT_TRUE(c_.progressive);
  EXPECT_TRUE(c_.params.optimize_huffman);
}

TEST_F(CompressionMasterTest, FrameErrors) {
  struct Case {
    const char* name;
    void (*change)(Compressor&);
    int code;
  };
  // Each case alters one field of a valid frame, so the expected code can be traced to that field.
  // The lambdas capture nothing, which lets them convert to plain function pointers.
  const std::vector<Case> cases = {
      {"zero height", [](Compressor& c) { c.height = 0; }, msg_empty_image},
      {"no input components", [](Compressor& c) { c.input_component_count = 0; }, msg_empty_image},
      {"too wide", [](Compressor& c) { c.width = 65501; }, msg_image_too_big},
      {"12-bit precision", [](Compressor& c) { c.precision = 12; }, msg_bad_precision},
      {"eleven components", [](Compressor& c) { c.component_count = 11; }, msg_component_count},
      {"sampling factor 5", [](Compressor& c) { c.components[1].v_sampling = 5; }, msg_bad_sampling},
      {"sampling factor 0", [](Compressor& c) { c.components[0].h_sampling = 0; }, msg_bad_sampling},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    reset(ColorSpace::ycbcr, 3);
    test.change(c_);
    EXPECT_EQ(fatal_code_of(setup_frame_geometry), test.code);
  }
}

TEST_F(CompressionMasterTest, FrameGeometryOf420) {
  c_.width = 17;
  c_.height = 9;
  setup_frame_geometry(c_);
  // An iMCU covers 16 x 16 pixels here, so 9 lines fit in one row. Luminance takes 17 / 8 rounded
  // up = 3 blocks across and 9 / 8 rounded up = 2 down; chroma is 17 / 2 rounded up = 9 samples
  // wide, hence 2 blocks.
  EXPECT_EQ(c_.layout.imcu_rows, 1u);
  EXPECT_EQ(c_.components[0].blocks_across, 3u);
  EXPECT_EQ(c_.components[0].blocks_down, 2u);
  EXPECT_EQ(c_.components[1].blocks_across, 2u);
  EXPECT_EQ(c_.components[1].sampled_width, 9u);
  EXPECT_EQ(c_.components[2].index, 2);
}

TEST_F(CompressionMasterTest, ScanGeometryErrors) {
  // Without a script all components go in one scan: more than four cannot.
  reset(ColorSpace::unknown, 5);
  setup_frame_geometry(c_);
  EXPECT_EQ(fatal_code_of(select_scan), msg_component_count);

  // Four components of 2 x 2 blocks would need 16 blocks per MCU.
  reset(ColorSpace::unknown, 4);
  // Set before setup_frame_geometry, which works from the sampling factors. Four components are
  // still allowed in a scan, so select_scan passes and the error comes only from the limit of 10
  // blocks per MCU.
  for (int i = 0; i < 4; ++i) c_.components[i].h_sampling = c_.components[i].v_sampling = 2;
  setup_frame_geometry(c_);
  select_scan(c_);
  EXPECT_EQ(fatal_code_of(setup_scan_geometry), msg_bad_mcu_size);
}

TEST_F(CompressionMasterTest, RestartRowsSetTheIntervalPerScan) {
  reset(ColorSpace::grayscale, 1);
  c_.params.restart_rows = 2;
  // 320 pixels make 40 blocks, which are 40 MCUs per row in a grayscale scan; two rows give an
  // interval of 80.
  c_.width = 40 * 8;
  setup_frame_geometry(c_);
  select_scan(c_);
  setup_scan_geometry(c_);
  EXPECT_EQ(c_.params.restart_mcus, 80u);

  // 100 rows of 1000 MCUs would be 100000, more than the 16-bit restart interval of a JPEG file
  // can hold, so the result is capped at 65535. The 80 left from the first half must be
  // overwritten too.
  c_.params.restart_rows = 100;
  c_.width = 1000 * 8;
  setup_frame_geometry(c_);
  setup_scan_geometry(c_);
  EXPECT_EQ(c_.params.restart_mcus, 65535u);
}

TEST_F(CompressionMasterTest, NoScriptMeansOneSequentialScan) {
  c_.params.optimize_huffman = true;
  // Optimized Huffman tables cost a gathering pass before the output pass, so one scan makes two
  // passes.
  EXPECT_EQ(run_passes(), "G0-63/00 O0-63/00 ");
  EXPECT_EQ(c_.scan_count, 1);
  EXPECT_EQ(c_.compression_master->pass_total, 2);
  EXPECT_FALSE(c_.progressive);
}

// The DC refinement scan needs no table: its statistics pass is skipped but its number
// consumed, so the job still ends on the last of its 2 x 3 passes.
TEST_F(CompressionMasterTest, DcRefinementSkipsItsStatisticsPass) {
  reset(ColorSpace::grayscale, 1);
  use_script({scan({0}, 0, 0, 0, 1), scan({0}, 1, 63, 0, 0), scan({0}, 0, 0, 1, 0)});
  // Five starts are recorded for six pass numbers: the third scan's gathering pass would be number
  // 4, counting from 0, and the master moves straight on to output pass 5.
  EXPECT_EQ(run_passes(), "G0-0/01 O0-0/01 G1-63/00 O1-63/00 O0-0/10 ");
  EXPECT_TRUE(c_.progressive);
  EXPECT_TRUE(c_.params.optimize_huffman);  // forced by the progressive script
  EXPECT_EQ(c_.compression_master->pass_index, 6);
}

TEST_F(CompressionMasterTest, UnknownPassKindStops) {
  reset(ColorSpace::grayscale, 1);
  uint8_t* buffer = nullptr;
  uint32_t size = 0;
  use_memory_destination(c_, &buffer, &size);
  init_compression_master(c_);
  // Overwritten after init, so that prepare_pass meets a kind it does not handle.
  c_.compression_master->pass_kind = static_cast<PassKind>(3);
  try {
    c_.compression_master->prepare_pass(c_);
    FAIL();
  } catch (const CodecError& e) {
    EXPECT_EQ(e.code(), msg_feature_omitted);
  }
}

}  // namespace
}  // namespace plorvex
