// Extra markers through the built tool: which COM and APPn markers of the input reach the
// output under each -copy policy, and how an ICC profile file is cut into APP2 chunks.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "metadata/marker_copy.h"
#include "support/jpeg_segments.h"
#include "support/rewrite_checks.h"
#include "support/test_files.h"
#include "support/tool_runner.h"
#include "tool_test_helpers.h"

namespace plorvex {
namespace {

using test::Segment;
using test::ToolRun;

// APPn is 0xE0 + n, so APP14 is 0xE0 + 14 = 0xEE; COM lies outside that range.
constexpr uint8_t app0 = 0xE0, app2 = 0xE2, app14 = 0xEE, com = 0xFE;

bool is_extra(uint8_t marker) { return (marker >= 0xE0 && marker <= 0xEF) || marker == com; }

// The COM and APPn segments before the first table or frame segment, in file order.
std::vector<Segment> header_markers(const std::vector<uint8_t>& file) {
  std::vector<Segment> found;
  for (const Segment& s : test::list_segments(file)) {
    // The start-of-image marker is no extra marker, so without this skip the next line would end
    // the loop at once.
    if (s.marker == 0xD8) continue;
    if (!is_extra(s.marker)) break;
    found.push_back(s);
  }
  return found;
}

// All COM and APPn segments anywhere in the file.
std::vector<Segment> all_extra_markers(const std::vector<uint8_t>& file) {
  std::vector<Segment> found;
  for (const Segment& s : test::list_segments(file)) {
    if (is_extra(s.marker)) found.push_back(s);
  }
  return found;
}

// The size is compared first so that a payload shorter than the prefix is never read past its end.
// A prefix may hold zero bytes, but the caller must then give its length, as in
// std::string("JFIF\0", 5).
bool starts_with(const Segment& s, const std::string& prefix) {
  return s.payload.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), s.payload.begin());
}

// Runs the tool with the given switches and returns the file it wrote. The input goes last because
// switches must come before it. The output is read while the scratch folder still exists. Each
// result must be a lossless rewrite of the input, so switches that transform the picture don't fit
// here.
std::vector<uint8_t> rewrite(const std::vector<std::string>& args, const std::string& input) {
  test::ScratchDir dir;
  std::vector<std::string> full = args;
  full.push_back("-outfile");
  full.push_back(dir.path("out.jpg"));
  full.push_back(input);
  const ToolRun run = test::run_quelvix(full);
  EXPECT_EQ(run.exit_status, 0) << ::testing::PrintToString(full) << run.errors;
  std::vector<uint8_t> output = test::read_file(dir.path("out.jpg"));
  EXPECT_TRUE(test::is_lossless_rewrite(test::read_file(input), output));
  return output;
}

const std::string comments = test::data_path("conformance/baseline/32x32x8_comments.jpg");
const std::string rocket = test::data_path("samples/rocket-640x427-baseline-444-icc.jpg");
const std::string cmyk = test::data_path("conformance/baseline/32x32x8_cmyk.jpg");

TEST(MarkerCopyTest, DefaultCopiesCommentsOnly) {
  for (const std::string& input : {comments, rocket}) {
    const std::vector<uint8_t> in = test::read_file(input);
    std::vector<Segment> expected_coms;
    for (const Segment& s : all_extra_markers(in)) {
      if (s.marker == com) expected_coms.push_back(s);
    }
    const std::vector<uint8_t> out = rewrite({}, input);
    std::vector<Segment> got_coms;
    for (const Segment& s : all_extra_markers(out)) {
      if (s.marker == com) {
        got_coms.push_back(s);
      } else {
        // Of the APPn markers only a JFIF header may appear, since the writer makes its own; any
        // other was copied against the policy.
        EXPECT_TRUE(s.marker == app0 && starts_with(s, std::string("JFIF\0", 5))) << input;
      }
    }
    // Must stop the test on a mismatch, because the loop below indexes both lists with one
    // counter.
    ASSERT_EQ(got_coms.size(), expected_coms.size()) << input;
    for (size_t i = 0; i < got_coms.size(); ++i) EXPECT_EQ(got_coms[i].payload, expected_coms[i].payload);
  }
}

TEST(MarkerCopyTest, CopyNoneDropsEverything) {
  for (const Segment& s : all_extra_markers(rewrite({"-copy", "none"}, rocket))) {
    // A comment (0xFE) or an ICC chunk (0xE2) that slipped through fails by its marker code.
    EXPECT_EQ(s.marker, app0) << "only the writer's own JFIF marker may remain";
  }
}

TEST(MarkerCopyTest, CopyAllKeepsInputOrderAfterTheWritersHeader) {
  // Input markers are gathered from the whole file but output markers only from the header, so
  // each copied marker has to stand before the first table or frame.
  const std::vector<Segment> input_markers = all_extra_markers(test::read_file(rocket));
  const std::vector<Segment> out = header_markers(rewrite({"-copy", "all"}, rocket));
  // The writer's JFIF marker first, then the input's markers except its JFIF marker.
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out[0].marker, app0);
  std::vector<Segment> expected;
  for (const Segment& s : input_markers) {
    // Only the JFIF kind of APP0 is left out; an APP0 with other content must still be copied.
    if (!(s.marker == app0 && starts_with(s, std::string("JFIF\0", 5)))) expected.push_back(s);
  }
  // One more than expected for the writer's header, which is also why the comparisons below use i
  // + 1.
  ASSERT_EQ(out.size(), expected.size() + 1);
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(out[i + 1].marker, expected[i].marker) << i;
    EXPECT_EQ(out[i + 1].payload, expected[i].payload) << i;
  }
}

TEST(MarkerCopyTest, AdobeMarkerIsNotDoubled) {
  int adobe = 0;
  for (const Segment& s : all_extra_markers(rewrite({"-copy", "all"}, cmyk))) {
    if (s.marker == app14 && starts_with(s, "Adobe")) ++adobe;
  }
  // Exactly one: 0 would mean that the marker was lost, 2 that the writer's and the copied one
  // both got in.
  EXPECT_EQ(adobe, 1);
}

// The APP2 chunks of an ICC profile: sequence numbers from 1, the count, and the data.
std::vector<uint8_t> expect_icc_chunks(const std::vector<Segment>& markers, size_t chunks) {
  // Collects the data of the chunks in file order. A payload has the 12-byte identifier with its
  // closing zero, the sequence number at offset 12, the count at 13 and data from 14. The at()
  // calls throw on a payload too short for these fields, so begin() + 14 is never past the end.
  std::vector<uint8_t> profile;
  size_t seen = 0;
  for (const Segment& s : markers) {
    if (s.marker != app2) continue;
    // Raised before the comparison because the numbering starts at 1.
    ++seen;
    EXPECT_TRUE(starts_with(s, std::string("ICC_PROFILE\0", 12)));
    EXPECT_EQ(s.payload.at(12), seen) << "sequence number";
    EXPECT_EQ(s.payload.at(13), chunks) << "chunk count";
    profile.insert(profile.end(), s.payload.begin() + 14, s.payload.end());
  }
  EXPECT_EQ(seen, chunks);
  return profile;
}

TEST(IccProfileTest, ChunksReplaceTheInputsProfile) {
  struct Case {
    size_t size;
    size_t chunks;
    size_t last_chunk;
  };
  // A bare header, a chunk filled exactly, and one byte more, which needs a second chunk holding
  // just that byte.
  const Case cases[] = {{icc_header_size, 1, icc_header_size},
                        {icc_chunk_data_size, 1, icc_chunk_data_size},
                        {icc_chunk_data_size + 1, 2, 1}};
  for (const Case& k : cases) {
    test::ScratchDir dir;
    const std::vector<uint8_t> profile = test::make_icc_profile(k.size);
    test::write_file(dir.path("p.icc"), profile);
    // -revert: with the default size comparison a large profile would make the input win.
    const std::vector<Segment> out =
        header_markers(rewrite({"-revert", "-copy", "all", "-icc", dir.path("p.icc")}, rocket));
    // With -copy all the input's own profile would be carried over too; if it were not replaced,
    // its chunks would upset the numbering, the count and the joined data.
    EXPECT_EQ(expect_icc_chunks(out, k.chunks), profile) << k.size;
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back().marker, app2) << "the profile follows the copied markers";
    // 14 bytes stand before the data, so the last payload of the third case has 14 + 1 = 15 bytes.
    EXPECT_EQ(out.back().payload.size(), 14 + k.last_chunk);
  }
}

}  // namespace
}  // namespace plorvex
