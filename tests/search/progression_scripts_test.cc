/*
 * Checks, entry by entry, the scan scripts that simple_progression and search_progression build
 * for a compressor, and the positions the candidate layout records for each group of alternatives.
 * A test calls frame() first, since the script depends on the colour space, component count and
 * defaults set there. It may then switch the search off or change the components, builds the
 * script and compares it with a literal table. Script, storage and layout live in the shared
 * compressor and survive from one build to the next, which some tests use to check that stale
 * values are replaced. Reordering the candidates means changing both the tables and the layout
 * strings.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "codec/encode/compression_params.h"
#include "codec/search/scan_optimization.h"
#include "encode/bare_compressor.h"

namespace plorvex {
namespace {

// Scan entries written compactly: components (-1 ends the list), Ss, Se, Ah, Al.
struct Scan {
  // A list of four components fills the array and has no -1, so readers must also stop at 4.
  int comps[4];
  int Ss, Se, Ah, Al;
};

class ProgressionScriptsTest : public BareCompressorTest {
 protected:
  // set_colorspace comes last and is called again by tests that change the components; with
  // ColorSpace::unknown the component count comes from input_component_count, so that must be set
  // before it.
  void frame(ColorSpace space, int components) {
    c_.input_color_space = space;
    c_.input_component_count = components;
    use_scan_search(c_);
    set_defaults(c_);
    set_colorspace(c_, space);
  }

  // The ASSERTs guard the indexing that follows them. A fatal failure leaves only this helper, so
  // the calling test still goes on to its next check.
  void expect_script(const std::vector<Scan>& expected) {
    ASSERT_EQ(c_.scan_count, static_cast<int>(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) {
      const ScanInfo& actual = c_.scan_script[i];
      const Scan& e = expected[i];
      int n = 0;
      while (n < 4 && e.comps[n] >= 0) ++n;
      ASSERT_EQ(actual.component_count, n) << "scan " << i;
      for (int k = 0; k < n; ++k) EXPECT_EQ(actual.component_indexes[k], e.comps[k]) << "scan " << i;
      EXPECT_EQ(actual.Ss, e.Ss) << "scan " << i;
      EXPECT_EQ(actual.Se, e.Se) << "scan " << i;
      EXPECT_EQ(actual.Ah, e.Ah) << "scan " << i;
      EXPECT_EQ(actual.Al, e.Al) << "scan " << i;
    }
  }

  // The recorded positions as one line: counts, then the groups in script order.
  void expect_layout(const std::string& expected) {
    const CandidateLayout& l = c_.candidate_layout;
    std::ostringstream line;
    auto list = [&line](const int32_t* first, int from, int to) {
      line << " |";
      for (int i = from; i <= to; ++i) line << ' ' << first[i];
    };
    line << l.scan_count << ' ' << l.luma_max_al << ' ' << l.chroma_max_al
         << (l.colour ? " colour" : " grey");
    line << " | " << l.luma_dc;
    list(l.luma_bands, 0, l.luma_max_al);
    // Refinement a takes shift a down to a - 1, so there is none for index 0. Splits also count
    // from 1, because split number 0 stands for the unsplit scan.
    list(l.luma_refinement, 1, l.luma_max_al);
    line << " | " << l.luma_unsplit;
    list(l.luma_splits, 1, split_count);
    line << " | " << l.luma_end;
    // Chroma positions are printed for colour only, so whatever an earlier colour script left in
    // them cannot affect a grey comparison.
    if (l.colour) {
      line << " | " << l.chroma_dc_joint << ' ' << l.chroma_dc_separate;
      list(l.chroma_bands, 0, l.chroma_max_al);
      list(l.chroma_refinement, 1, l.chroma_max_al);
      line << " | " << l.chroma_unsplit;
      list(l.chroma_splits, 1, split_count);
    }
    EXPECT_EQ(line.str(), expected);
  }
};

constexpr int _ = -1;

// Alternatives, not one valid progression: band 1-8 at Al 0 stands at 1 and again at 15. For shift
// s the two bands start at 3s + 1 and the refinement from s sits at 3s, so shift 2 has 6, then 7
// and 8. After the unsplit scan at 12 come pairs splitting after 2, 8, 5, 12 and 18.
const std::vector<Scan> luma_candidates = {
    {{0, _}, 0, 0, 0, 0},   {{0, _}, 1, 8, 0, 0},  {{0, _}, 9, 63, 0, 0},  {{0, _}, 1, 63, 1, 0},
    {{0, _}, 1, 8, 0, 1},   {{0, _}, 9, 63, 0, 1}, {{0, _}, 1, 63, 2, 1},  {{0, _}, 1, 8, 0, 2},
    {{0, _}, 9, 63, 0, 2},  {{0, _}, 1, 63, 3, 2}, {{0, _}, 1, 8, 0, 3},   {{0, _}, 9, 63, 0, 3},
    {{0, _}, 1, 63, 0, 0},  {{0, _}, 1, 2, 0, 0},  {{0, _}, 3, 63, 0, 0},  {{0, _}, 1, 8, 0, 0},
    {{0, _}, 9, 63, 0, 0},  {{0, _}, 1, 5, 0, 0},  {{0, _}, 6, 63, 0, 0},  {{0, _}, 1, 12, 0, 0},
    {{0, _}, 13, 63, 0, 0}, {{0, _}, 1, 18, 0, 0}, {{0, _}, 19, 63, 0, 0},
};

// Script position is the index here plus 23. Each band is coded once per chroma component, so a
// shift takes four band scans starting at 26 + 6s (shift 2: 38 to 41), its two refinements start
// at 24 + 6s, and each split takes four scans from 44 on.
const std::vector<Scan> chroma_candidates = {
    {{1, 2, _}, 0, 0, 0, 0},
    {{1, _}, 0, 0, 0, 0},
    {{2, _}, 0, 0, 0, 0},
    // Al 0 bands
    {{1, _}, 1, 8, 0, 0},
    {{1, _}, 9, 63, 0, 0},
    {{2, _}, 1, 8, 0, 0},
    {{2, _}, 9, 63, 0, 0},
    // refinements Ah 1 and bands at Al 1
    {{1, _}, 1, 63, 1, 0},
    {{2, _}, 1, 63, 1, 0},
    {{1, _}, 1, 8, 0, 1},
    {{1, _}, 9, 63, 0, 1},
    {{2, _}, 1, 8, 0, 1},
    {{2, _}, 9, 63, 0, 1},
    // refinements Ah 2 and bands at Al 2
    {{1, _}, 1, 63, 2, 1},
    {{2, _}, 1, 63, 2, 1},
    {{1, _}, 1, 8, 0, 2},
    {{1, _}, 9, 63, 0, 2},
    {{2, _}, 1, 8, 0, 2},
    {{2, _}, 9, 63, 0, 2},
    // unsplit, then splits 2, 8, 5, 12, 18
    {{1, _}, 1, 63, 0, 0},
    {{2, _}, 1, 63, 0, 0},
    {{1, _}, 1, 2, 0, 0},
    {{1, _}, 3, 63, 0, 0},
    {{2, _}, 1, 2, 0, 0},
    {{2, _}, 3, 63, 0, 0},
    {{1, _}, 1, 8, 0, 0},
    {{1, _}, 9, 63, 0, 0},
    {{2, _}, 1, 8, 0, 0},
    {{2, _}, 9, 63, 0, 0},
    {{1, _}, 1, 5, 0, 0},
    {{1, _}, 6, 63, 0, 0},
    {{2, _}, 1, 5, 0, 0},
    {{2, _}, 6, 63, 0, 0},
    {{1, _}, 1, 12, 0, 0},
    {{1, _}, 13, 63, 0, 0},
    {{2, _}, 1, 12, 0, 0},
    {{2, _}, 13, 63, 0, 0},
    {{1, _}, 1, 18, 0, 0},
    {{1, _}, 19, 63, 0, 0},
    {{2, _}, 1, 18, 0, 0},
    {{2, _}, 19, 63, 0, 0},
};

TEST_F(ProgressionScriptsTest, YCbCrCandidateScriptHas64Scans) {
  frame(ColorSpace::ycbcr, 3);
  simple_progression(c_);
  std::vector<Scan> expected = luma_candidates;
  expected.insert(expected.end(), chroma_candidates.begin(), chroma_candidates.end());
  expect_script(expected);
  expect_layout(
      "64 3 2 colour | 0 | 1 4 7 10 | 3 6 9 | 12 | 13 15 17 19 21 | 23 | 23 24 | 26 32 38 | 30 36 | 42 | "
      "44 48 52 56 60");
}

TEST_F(ProgressionScriptsTest, SingleComponentCandidateScriptHas23Scans) {
  frame(ColorSpace::ycbcr, 3);
  simple_progression(c_);  // leaves chroma counts to be overwritten
  c_.input_component_count = 1;
  set_colorspace(c_, ColorSpace::unknown);
  // Called directly to check that it reports success; simple_progression would hide the result.
  EXPECT_TRUE(search_progression(c_));
  expect_script(luma_candidates);
  expect_layout("23 3 0 grey | 0 | 1 4 7 10 | 3 6 9 | 12 | 13 15 17 19 21 | 23");
}

TEST_F(ProgressionScriptsTest, FixedYCbCrScriptWithoutSearch) {
  frame(ColorSpace::ycbcr, 3);
  // frame() has turned the search on, so it must be cleared after that call.
  c_.params.scan_optimization = false;
  simple_progression(c_);
  expect_script({
      {{0, 1, 2, _}, 0, 0, 0, 0},
      {{0, _}, 1, 8, 0, 2},
      {{1, _}, 1, 8, 0, 0},
      {{2, _}, 1, 8, 0, 0},
      {{0, _}, 9, 63, 0, 2},
      {{0, _}, 1, 63, 2, 1},
      {{0, _}, 1, 63, 1, 0},
      {{1, _}, 9, 63, 0, 0},
      {{2, _}, 9, 63, 0, 0},
  });
}

TEST_F(ProgressionScriptsTest, CmykFallsBackToTheFixedScript) {
  frame(ColorSpace::cmyk, 4);
  // A stale count is planted to show that a refused search resets it; otherwise the fixed script
  // could be taken for a candidate script.
  c_.candidate_layout.scan_count = 23;
  EXPECT_FALSE(search_progression(c_));
  EXPECT_EQ(c_.candidate_layout.scan_count, 0);
  simple_progression(c_);
  std::vector<Scan> expected = {{{0, 1, 2, 3}, 0, 0, 0, 0}};
  // Only the band and shifts of these entries are used; the loop supplies the component. One joint
  // DC scan plus 4 passes of 4 components gives 17 scans.
  const Scan passes[4] = {{{}, 1, 8, 0, 2}, {{}, 9, 63, 0, 2}, {{}, 1, 63, 2, 1}, {{}, 1, 63, 1, 0}};
  for (const Scan& pass : passes) {
    for (int comp = 0; comp < 4; ++comp) expected.push_back({{comp, _}, pass.Ss, pass.Se, pass.Ah, pass.Al});
  }
  expect_script(expected);
  EXPECT_EQ(c_.candidate_layout.scan_count, 0);
}

TEST_F(ProgressionScriptsTest, SixComponentsGetOneDcScanEach) {
  frame(ColorSpace::unknown, 6);
  simple_progression(c_);
  // A JPEG scan can hold at most four components, so six cannot share a DC scan: 6 DC scans plus 4
  // AC passes of 6 make 30.
  ASSERT_EQ(c_.scan_count, 30);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(c_.scan_script[i].component_count, 1);
    EXPECT_EQ(c_.scan_script[i].component_indexes[0], i);
    EXPECT_EQ(c_.scan_script[i].Se, 0);
  }
  // Scan 6 is the first AC scan and scan 29 the last component's final refinement, from shift 1 to
  // 0.
  EXPECT_EQ(c_.scan_script[6].Ss, 1);
  EXPECT_EQ(c_.scan_script[29].component_indexes[0], 5);
  EXPECT_EQ(c_.scan_script[29].Ah, 1);
}

TEST_F(ProgressionScriptsTest, ScriptStorageIsReusedWhenBigEnough) {
  frame(ColorSpace::ycbcr, 3);
  c_.params.scan_optimization = false;
  simple_progression(c_);  // 9 scans: room for 10
  ScanInfo* small = c_.script_storage;
  EXPECT_EQ(c_.script_storage_capacity, 10);

  c_.params.scan_optimization = true;
  simple_progression(c_);  // 64 scans need new storage
  ScanInfo* large = c_.script_storage;
  EXPECT_NE(large, small);
  EXPECT_EQ(c_.script_storage_capacity, 64);

  // The search is still on, but CMYK falls back to the fixed script of 17 scans. The pointer must
  // stay the same and the 64-entry storage be reused.
  set_colorspace(c_, ColorSpace::cmyk);
  simple_progression(c_);  // 17 scans fit
  EXPECT_EQ(c_.script_storage, large);
  EXPECT_EQ(c_.scan_script, large);
  EXPECT_EQ(c_.scan_count, 17);

  // Ten components need 10 DC scans and 4 passes of 10, which is 50. The real storage would hold
  // them, so only the lowered capacity forces a new allocation.
  c_.input_component_count = 10;
  set_colorspace(c_, ColorSpace::unknown);
  c_.script_storage_capacity = 20;  // pretend the storage is smaller than 50 entries
  simple_progression(c_);
  EXPECT_EQ(c_.scan_count, 50);
  EXPECT_EQ(c_.script_storage_capacity, 50);
  EXPECT_NE(c_.script_storage, large);
}

}  // namespace
}  // namespace plorvex
