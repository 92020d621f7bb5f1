#include "codec/search/scan_optimization.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "codec/common/codec_common.h"
#include "codec/common/error_manager.h"
#include "codec/decode/decompressor.h"
#include "codec/decode/source_manager.h"
#include "codec/encode/compression_master.h"
#include "codec/encode/compression_params.h"
#include "codec/encode/compressor.h"
#include "codec/encode/destination.h"
#include "codec/encode/marker_writer.h"
#include "support/coefficient_reader.h"
#include "support/jpeg_segments.h"
#include "support/stb_decoder.h"
#include "support/test_files.h"
#include "transform/critical_parameters.h"

namespace plorvex {
namespace {

using Sizes = std::array<uint32_t, max_candidate_scans>;

// The caller's destination: a tiny block buffer, so the final copy crosses many empty() calls.
class SinkDestination : public DestinationManager {
 public:
  void start(Compressor&) override { reset(); }
  void empty(Compressor&) override {
    bytes.insert(bytes.end(), block_, block_ + sizeof block_);
    reset();
  }
  void finish(Compressor&) override {
    bytes.insert(bytes.end(), block_, block_ + (sizeof block_ - free_bytes));
    reset();
  }
  std::vector<uint8_t> bytes;

 private:
  void reset() {
    next_byte = block_;
    free_bytes = sizeof block_;
  }
  uint8_t block_[7] = {};
};

// What one search run did: the scans coded, in order, and the assembled output rendered as
// tokens ("D80" for a DRI announcing 80 MCUs, "15" for the bytes of scan 15).
struct SearchRun {
  std::vector<int> coded;
  std::string file;
  bool last_pass = false;
};

// A compressor holding only what the search reads: the shape counts of the candidate script,
// a master in the image pool, a marker writer and the caller's destination. The entropy
// coding is replaced by writing `size` bytes of value `scan index` into the scan's buffer.
class ScanSearchTest : public ::testing::Test {
 protected:
  ScanSearchTest() {
    init_error_manager(&errors_);
    c_.error_manager = &errors_;
    init_memory_manager(c_);
    c_.state = GlobalState::encoder_writing_coefficients;
    c_.marker_writer = &writer_;
  }
  ~ScanSearchTest() override {
    if (c_.memory_manager != nullptr) destroy_codec(c_);
  }

  // The candidate script search_progression builds: 64 scans for YCbCr, 23 for one component.
  void shape(bool colour, bool optimize = true) {
    c_.state = GlobalState::encoder_start;
    c_.component_count = colour ? 3 : 1;
    c_.color_space = colour ? ColorSpace::ycbcr : ColorSpace::grayscale;
    ASSERT_TRUE(search_progression(c_));
    ASSERT_EQ(c_.scan_count, colour ? 64 : 23);
    c_.state = GlobalState::encoder_writing_coefficients;
    c_.params.optimize_huffman = optimize;
    master_ = pool_new<CompressionMaster>(c_, pool_image);
    c_.compression_master = master_;
    master_->search_active = true;
    master_->statistics_passes = optimize;
    master_->pass_total = c_.scan_count * (optimize ? 2 : 1);
    sink_.start(c_);
    c_.destination = &sink_;
  }

  // Runs the pass loop of the master with fake scans; `restart` gives each scan's interval.
  SearchRun run(const Sizes& sizes, const std::array<uint32_t, max_candidate_scans>* restart = nullptr,
                int stop_after = max_candidate_scans) {
    CompressionMaster& m = *master_;
    const int passes = m.statistics_passes ? 2 : 1;
    setup_scan_search(c_);
    SearchRun result;
    std::vector<HeldBuffers> held;
    for (int guard = 0; guard < max_candidate_scans && !m.last_pass; ++guard) {
      m.pass_index += passes - 1;  // the statistics pass
      const int scan = m.scan_index;
      // Passes stay in step with scans: a skip consumes the passes of every skipped scan.
      EXPECT_EQ(m.pass_index, passes * scan + passes - 1) << "scan " << scan;
      m.last_pass = m.pass_index == m.pass_total - 1;
      c_.params.restart_mcus = restart != nullptr ? (*restart)[scan] : 0;
      start_candidate_scan(c_);
      EXPECT_EQ(writer_.last_restart_mcus, c_.params.restart_mcus);  // no DRI into the buffer
      EXPECT_NE(c_.destination, &sink_);
      write_fake_scan(scan, sizes[scan]);
      result.coded.push_back(scan);
      if (static_cast<int>(result.coded.size()) == stop_after) return result;
      end_candidate_scan(c_);
      EXPECT_EQ(c_.destination, &sink_);
      held_at_group_start(m.scan_index + 1, held);
      m.scan_index += 1;
      m.pass_index += 1;
    }
    result.last_pass = m.last_pass;
    sink_.finish(c_);
    result.file = render(sink_.bytes, sizes);
    for (int i = 0; i < max_candidate_scans; ++i) EXPECT_EQ(m.scan_buffers[i], nullptr) << i;
    // Once a group of alternatives is decided, only the buffers that the file takes are held.
    std::vector<int> copied;
    for (size_t at = 0; at < result.file.size();) {
      if (result.file[at] != 'D') copied.push_back(std::stoi(result.file.substr(at)));
      at = std::min(result.file.find(' ', at), result.file.size()) + 1;
    }
    std::sort(copied.begin(), copied.end());
    for (const HeldBuffers& h : held) {
      std::vector<int> expected = h.may_take;
      for (int scan : copied) {
        if (scan < h.next && std::find(expected.begin(), expected.end(), scan) == expected.end())
          expected.push_back(scan);
      }
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(h.scans, expected) << "before scan " << h.next;
    }
    return result;
  }

  // The non-empty buffers held when `next`, the scan about to be coded, starts a group of
  // alternatives: every group before it is decided. Besides the scans the file takes, the
  // chosen shift's bands stay held until the split trial that would take them is weighed.
  struct HeldBuffers {
    int next;
    std::vector<int> scans;
    std::vector<int> may_take;
  };
  void held_at_group_start(int next, std::vector<HeldBuffers>& held) {
    const CandidateLayout& l = c_.candidate_layout;
    const bool group_start = next == l.luma_unsplit || next == l.luma_end ||
                             (l.colour && (next == l.chroma_bands[0] || next == l.chroma_unsplit));
    if (!group_start || next >= c_.scan_count) return;
    std::vector<int> scans;
    for (int i = 0; i < next; ++i) {
      // A buffer holds the bytes of the scan that coded it (its first byte names it).
      if (master_->scan_buffers[i] != nullptr && master_->scan_sizes[i] > 0)
        scans.push_back(master_->scan_buffers[i][0]);
    }
    std::sort(scans.begin(), scans.end());
    std::vector<int> may_take;
    if (next == l.luma_unsplit)
      may_take = range(l.luma_bands[master_->best_luma_al], l.luma_bands[master_->best_luma_al] + 1);
    if (l.colour && next == l.chroma_unsplit) {
      may_take = range(l.chroma_bands[master_->best_chroma_al], l.chroma_bands[master_->best_chroma_al] + 3);
    }
    held.push_back({next, scans, may_take});
  }

  void write_fake_scan(int scan, uint32_t size) {
    DestinationManager& d = *c_.destination;
    for (uint32_t k = 0; k < size; ++k) {
      *d.next_byte++ = static_cast<uint8_t>(scan);
      if (--d.free_bytes == 0) d.empty(c_);
    }
  }

  static std::string render(const std::vector<uint8_t>& bytes, const Sizes& sizes) {
    std::string out;
    size_t i = 0;
    while (i < bytes.size()) {
      if (!out.empty()) out += ' ';
      if (bytes[i] == 0xFF) {
        EXPECT_TRUE(i + 6 <= bytes.size() && bytes[i + 1] == 0xDD && bytes[i + 2] == 0 && bytes[i + 3] == 4);
        out += 'D' + std::to_string(bytes[i + 4] * 256 + bytes[i + 5]);
        i += 6;
        continue;
      }
      const uint8_t scan = bytes[i];
      size_t end = i;
      while (end < bytes.size() && bytes[end] == scan) ++end;
      EXPECT_EQ(end - i, sizes[scan]) << "bytes of scan " << int{scan};
      out += std::to_string(scan);
      i = end;
    }
    return out;
  }

  static std::vector<int> range(int first, int last) {
    std::vector<int> v;
    for (int i = first; i <= last; ++i) v.push_back(i);
    return v;
  }
  static std::vector<int> join(std::initializer_list<std::vector<int>> parts) {
    std::vector<int> v;
    for (const auto& p : parts) v.insert(v.end(), p.begin(), p.end());
    return v;
  }

  ErrorManager errors_;
  Compressor c_;
  MarkerWriter writer_;
  SinkDestination sink_;
  CompressionMaster* master_ = nullptr;
};

// Sizes that make the search pick luminance shift 1 (shift 2 loses, so 9 to 11 are skipped),
// split 8 (abandoned after 12), an interleaved chrominance DC by a tie, chrominance shift 2,
// no chrominance split (abandoned after 8). Split 8 is never coded: it takes the chosen
// shift's bands (4-5 for luma, 38-41 for chroma), sizes and bytes.
Sizes worked_example() {
  Sizes s{};
  s[0] = 100;
  s[1] = s[2] = 500;         // shift 0: 1000
  s[3] = 200;                // refinement 1 -> 0
  s[4] = s[5] = 300;         // shift 1: 800, wins
  s[6] = 250;                // refinement 2 -> 1
  s[7] = s[8] = 250;         // shift 2: 950, loses
  s[12] = 700;               // unsplit
  s[13] = 400, s[14] = 250;  // split 2: 650
  //                            split 8: the bands 4-5, 600, wins
  s[17] = s[18] = 300;       // split 5: 600
  s[19] = 300, s[20] = 310;  // split 12: 610
  s[23] = 80;                // interleaved DC ties with 24 + 25
  s[24] = s[25] = 40;
  for (int i = 26; i <= 29; ++i) s[i] = 100;  // shift 0: 400
  s[30] = s[31] = 50;
  for (int i = 32; i <= 35; ++i) s[i] = 70;  // shift 1: 380
  s[36] = s[37] = 30;
  for (int i = 38; i <= 41; ++i) s[i] = 50;  // shift 2: 360, wins
  s[42] = s[43] = 100;                       // unsplit: 200
  for (int i = 44; i <= 47; ++i) s[i] = 80;  // split 2: 320; split 8 (38-41) ties the unsplit
  return s;
}

TEST_F(ScanSearchTest, WorkedExampleCodesOnlyLiveCandidatesAndCopiesInProgressionOrder) {
  shape(true);
  const SearchRun r = run(worked_example());
  EXPECT_EQ(r.coded, join({range(0, 8), range(12, 14), range(17, 20), range(23, 47)}));
  EXPECT_EQ(master_->best_luma_al, 1);
  EXPECT_EQ(master_->best_chroma_al, 2);
  EXPECT_EQ(master_->best_luma_split, 2);
  EXPECT_EQ(master_->best_chroma_split, 0);
  EXPECT_TRUE(master_->chroma_dc_interleaved);
  EXPECT_TRUE(r.last_pass);
  EXPECT_EQ(r.file, "0 23 4 5 42 43 36 37 3 30 31");
}

TEST_F(ScanSearchTest, OnePassPerScanKeepsPassNumbersInStepWithSkips) {
  shape(true, /*optimize=*/false);
  const SearchRun r = run(worked_example());
  EXPECT_EQ(r.coded, join({range(0, 8), range(12, 14), range(17, 20), range(23, 47)}));
  EXPECT_TRUE(r.last_pass);
  EXPECT_EQ(master_->pass_index, 64);  // finish_pass has advanced past the last pass
  EXPECT_EQ(r.file, "0 23 4 5 42 43 36 37 3 30 31");
}

TEST_F(ScanSearchTest, LosingShiftOneSkipsDeeperShiftsAndSplitsAfterEight) {
  shape(true);
  Sizes s = worked_example();
  s[4] = s[5] = 400;  // shift 1: 1000, ties shift 0 and so loses
  s[13] = 450;        // split 2: 700 ties the unsplit scan; split 8 (bands 1-2) loses
  s[23] = 81;         // separate chrominance DC is smaller
  const SearchRun r = run(s);
  EXPECT_EQ(r.coded, join({range(0, 5), range(12, 14), range(23, 47)}));
  EXPECT_EQ(master_->best_luma_al, 0);
  EXPECT_EQ(master_->best_luma_split, 0);
  EXPECT_FALSE(master_->chroma_dc_interleaved);
  // Luminance at full precision, chrominance at shift 2 with its two refinements.
  EXPECT_EQ(r.file, "0 24 25 12 42 43 36 37 30 31");
}

TEST_F(ScanSearchTest, LosingChrominanceShiftOneSkipsToTheUnsplitScans) {
  shape(true);
  Sizes s = worked_example();
  for (int i = 32; i <= 35; ++i) s[i] = 100;  // shift 1: 500, loses to 400
  for (int i = 44; i <= 47; ++i) s[i] = 45;   // split 2: 180, beats the unsplit 200
  for (int i = 52; i <= 55; ++i) s[i] = 70;   // split 8 (bands 26-29): 400; split 5: 280
  const SearchRun r = run(s);
  EXPECT_EQ(r.coded,
            join({range(0, 8), range(12, 14), range(17, 20), range(23, 35), range(42, 47), range(52, 55)}));
  EXPECT_EQ(master_->best_chroma_al, 0);
  EXPECT_EQ(master_->best_chroma_split, 1);
  EXPECT_TRUE(r.last_pass);
  EXPECT_EQ(r.file, "0 23 4 5 3 44 45 46 47");
}

// Grayscale: one table row per way the split trials can end. Each entry is the cost of the
// unsplit scan and of splits 2, 8, 5, 12, 18 (each pair split evenly).
struct SplitCase {
  const char* name;
  std::array<uint32_t, 6> costs;
  int best_split;
  int last_coded;
  const char* file;
};

void PrintTo(const SplitCase& t, std::ostream* os) { *os << t.name; }

class GraySplitTest : public ScanSearchTest, public ::testing::WithParamInterface<SplitCase> {};

TEST_P(GraySplitTest, SplitTrialsStopByTheirOrderAndTiesKeepTheEarlierChoice) {
  shape(false);
  Sizes s{};
  s[0] = 10;
  s[1] = s[2] = 500;  // shift 0: 1000
  const SplitCase& t = GetParam();
  s[3] = 100;
  s[4] = s[5] = t.costs[2] / 2;  // shift 1 (at most 900) wins; split 8 takes its bands
  s[6] = 100;
  s[7] = s[8] = 400;  // shift 2: 1000, loses
  s[12] = t.costs[0];
  for (int k = 1; k <= 5; ++k) s[12 + 2 * k - 1] = s[12 + 2 * k] = t.costs[k] / 2;
  const SearchRun r = run(s);
  EXPECT_EQ(master_->best_luma_split, t.best_split);
  EXPECT_EQ(r.coded.back(), t.last_coded);
  EXPECT_EQ(r.coded,
            join({range(0, 8), range(12, 14), t.last_coded > 14 ? range(17, t.last_coded) : range(1, 0)}));
  EXPECT_TRUE(r.last_pass);
  EXPECT_EQ(master_->pass_index, 2 * 23);  // past the last pass
  EXPECT_EQ(r.file, t.file);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GraySplitTest,
    ::testing::Values(
        SplitCase{"UnsplitBeatsTwoAndEight", {600, 600, 600, 100, 100, 100}, 0, 14, "0 12 3"},
        SplitCase{"TwoBestStopsAfterFive", {600, 500, 600, 600, 100, 100}, 1, 18, "0 13 14 3"},
        SplitCase{"EightBestButTwelveNotStopsAfterTwelve", {600, 600, 500, 500, 500, 100}, 2, 20, "0 4 5 3"},
        SplitCase{"FiveBestStopsAfterFive", {600, 600, 500, 400, 100, 100}, 3, 18, "0 17 18 3"},
        SplitCase{"TwelveBestTriesEighteen", {600, 600, 500, 500, 400, 400}, 4, 22, "0 19 20 3"},
        SplitCase{"EighteenWins", {600, 600, 500, 500, 400, 300}, 5, 22, "0 21 22 3"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScanSearchTest, GrayscaleDeepestShiftCopiesEveryRefinement) {
  shape(false);
  Sizes s{};
  s[0] = 10;
  s[1] = s[2] = 500;               // 1000
  s[3] = 10, s[4] = s[5] = 400;    // 810
  s[6] = 10, s[7] = s[8] = 300;    // 620
  s[9] = 10, s[10] = s[11] = 200;  // 430, wins
  s[12] = 300;
  s[13] = s[14] = 200;  // split 2 and split 8 (bands 10-11) lose
  const SearchRun r = run(s);
  EXPECT_EQ(r.coded, join({range(0, 14)}));
  EXPECT_EQ(master_->best_luma_al, 3);
  EXPECT_EQ(r.file, "0 12 9 6 3");
}

TEST_F(ScanSearchTest, ShiftSubstitutionCoversOnlyTheUnsplitAndSplitScans) {
  shape(true);
  master_->best_luma_al = 2;
  master_->best_chroma_al = 1;
  for (int i = 0; i < 64; ++i) {
    const int expected = (i >= 12 && i < 23) ? 2 : (i >= 42 ? 1 : 7);
    EXPECT_EQ(shift_substitution_al(c_, i, 7), expected) << "scan " << i;
  }
}

TEST_F(ScanSearchTest, GrayscaleHasNoChrominanceSubstitution) {
  shape(false);
  master_->best_chroma_al = 1;
  for (int i = 0; i < 23; ++i) {
    EXPECT_EQ(shift_substitution_al(c_, i, 7), i >= 12 ? 0 : 7) << "scan " << i;
  }
}

// With restart_rows, interleaved and single-component scans get different intervals. Each
// copied scan must be announced by its own interval, whatever the skipped scans had.
TEST_F(ScanSearchTest, FinalCopyAnnouncesEachKeptScansRestartInterval) {
  shape(true);
  std::array<uint32_t, max_candidate_scans> restart{};
  restart.fill(80);
  restart[23] = 40;   // the interleaved chrominance DC scan
  restart[24] = 7;    // coded but not kept: must not show
  restart[36] = 300;  // a refinement with an interval above 255
  const SearchRun r = run(worked_example(), &restart);
  EXPECT_EQ(r.file, "D80 0 D40 23 D80 4 5 42 43 D300 36 D80 37 3 30 31");
  EXPECT_EQ(writer_.last_restart_mcus, 80u);
}

TEST_F(ScanSearchTest, ConstantRestartIntervalIsAnnouncedOnceAndNoneWithoutRestarts) {
  shape(true);
  std::array<uint32_t, max_candidate_scans> restart{};
  restart.fill(5);
  EXPECT_EQ(run(worked_example(), &restart).file, "D5 0 23 4 5 42 43 36 37 3 30 31");
}

// A job stopped midway, between scans or inside one whose buffer has grown, releases every
// scan buffer exactly once (the sanitizer builds catch a leak or a double free).
TEST_F(ScanSearchTest, StoppedJobReleasesScanBuffers) {
  for (int stop_after : {1, 5, 20}) {
    shape(true);
    Sizes s = worked_example();
    s[4] = 10000;  // outgrows the first 4096-byte buffer
    run(s, nullptr, stop_after);
    abort_codec(c_);  // the image pool goes, as when a fatal error ends the job
  }
}

// End to end: a job as the tool runs it by default (candidate script, optimized tables or
// arithmetic coding, memory destination) must keep every coefficient and every pixel, and
// each kept scan must run under the restart interval its own geometry asks for.
struct RewriteCase {
  const char* file;
  int32_t restart_rows;
  uint32_t restart_mcus;
  bool arithmetic = false;
};

void PrintTo(const RewriteCase& t, std::ostream* os) {
  *os << t.file << " rows " << t.restart_rows << " mcus " << t.restart_mcus
      << (t.arithmetic ? " arithmetic" : "");
}

std::vector<uint8_t> rewrite_with_search(const std::vector<uint8_t>& input, const RewriteCase& t) {
  ErrorManager decoder_errors;
  ErrorManager encoder_errors;
  init_error_manager(&decoder_errors);
  init_error_manager(&encoder_errors);
  Decompressor d;
  d.error_manager = &decoder_errors;
  create_decompressor(d);
  Compressor c;
  c.error_manager = &encoder_errors;
  create_compressor(c);
  use_scan_search(c);
  c.params.tuned_defaults = true;
  use_memory_source(d, input.data(), input.size());
  read_header(d);
  VirtualBlockArray** arrays = read_coefficients(d);
  copy_critical_parameters(d, c);
  simple_progression(c);  // the script the tool's second switch pass builds
  c.params.restart_rows = t.restart_rows;
  c.params.restart_mcus = t.restart_mcus;
  c.params.arithmetic_coding = t.arithmetic;
  uint8_t* buffer = nullptr;
  uint32_t size = 0;
  use_memory_destination(c, &buffer, &size);
  write_coefficients(c, arrays);
  // The adaptive arithmetic coder gathers nothing: one output pass per candidate.
  EXPECT_EQ(c.compression_master->pass_total, c.scan_count * (t.arithmetic ? 1 : 2));
  finish_compress(c);
  std::vector<uint8_t> output(buffer, buffer + size);
  std::free(buffer);
  destroy_codec(c);
  finish_decompress(d);
  destroy_codec(d);
  return output;
}

class SearchRewriteTest : public ::testing::TestWithParam<RewriteCase> {};

TEST_P(SearchRewriteTest, KeepsCoefficientsPixelsAndRestartIntervals) {
  const RewriteCase& t = GetParam();
  const std::vector<uint8_t> input = test::read_file(test::data_path(t.file));
  const std::vector<uint8_t> output = rewrite_with_search(input, t);

  const test::ReadResult before = test::read_coefficient_image(input);
  const test::ReadResult after = test::read_coefficient_image(output);
  ASSERT_TRUE(before.ok) << before.error_text;
  ASSERT_TRUE(after.ok) << after.error_text;
  EXPECT_TRUE(after.image.progressive);
  EXPECT_EQ(after.image.arithmetic, t.arithmetic);
  EXPECT_EQ(after.image.warnings, 0);
  EXPECT_TRUE(test::same_coefficients(before.image, after.image));

  if (!t.arithmetic) {  // the independent decoder reads Huffman files only
    const test::Pixels input_pixels = test::decode_pixels(input);
    const test::Pixels output_pixels = test::decode_pixels(output);
    ASSERT_TRUE(input_pixels.ok) << input_pixels.failure;
    ASSERT_TRUE(output_pixels.ok) << output_pixels.failure;
    EXPECT_EQ(input_pixels.samples, output_pixels.samples);
  }

  // The interval each scan needs: restart_rows MCU rows of that scan's own MCUs.
  const test::CoefficientImage& image = after.image;
  int h_max = 1, v_max = 1;
  for (const auto& comp : image.components) {
    h_max = std::max(h_max, comp.h_sampling);
    v_max = std::max(v_max, comp.v_sampling);
  }
  const std::vector<test::ScanHeader> scans = test::list_scans(output);
  ASSERT_FALSE(scans.empty());
  // Candidate scan 0, the luminance DC alone, carries the frame header and comes first.
  EXPECT_EQ(scans[0].component_ids.size(), 1u);
  EXPECT_EQ(scans[0].Se, 0);
  for (size_t i = 0; i < scans.size(); ++i) {
    uint32_t expected = t.restart_mcus;
    if (t.restart_rows > 0) {
      uint32_t per_row = (image.width + 8 * h_max - 1) / (8 * h_max);
      if (scans[i].component_ids.size() == 1) {
        for (const auto& comp : image.components) {
          if (comp.id == scans[i].component_ids[0]) per_row = comp.blocks_across;
        }
      }
      expected = std::min<uint32_t>(t.restart_rows * per_row, 65535);
    }
    EXPECT_EQ(scans[i].restart_interval, expected) << "scan " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Conformance, SearchRewriteTest,
    ::testing::Values(RewriteCase{"conformance/baseline/32x32x8_ycbcr_2x2_1x1_1x1_interleaved.jpg", 0, 0},
                      RewriteCase{"conformance/baseline/32x32x8_ycbcr_2x2_1x1_1x1_interleaved.jpg", 1, 0},
                      RewriteCase{"conformance/baseline/32x32x8_ycbcr_2x2_2x1_1x2.jpg", 1, 0},
                      RewriteCase{"conformance/baseline/32x32x8_ycbcr.jpg", 0, 3},
                      RewriteCase{"conformance/progressive_huffman/32x32x8_ycbcr.jpg", 2, 0},
                      RewriteCase{"conformance/baseline/32x32x8_grayscale.jpg", 0, 0},
                      RewriteCase{"conformance/baseline/32x32x8_grayscale.jpg", 1, 0},
                      RewriteCase{"conformance/baseline/13x13x8_grayscale.jpg", 0, 1},
                      RewriteCase{"conformance/baseline/32x32x8_ycbcr_2x2_1x1_1x1_interleaved.jpg", 1, 0,
                                  true},
                      RewriteCase{"conformance/baseline/32x32x8_ycbcr.jpg", 0, 3, true},
                      RewriteCase{"conformance/progressive_arithmetic/32x32x8_ycbcr.jpg", 0, 0, true},
                      RewriteCase{"conformance/baseline/13x13x8_grayscale.jpg", 1, 0, true}));

}  // namespace
}  // namespace plorvex
