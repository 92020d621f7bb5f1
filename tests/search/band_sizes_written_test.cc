// The band gathering against written files: for a table of AC scans (first scans at several
// shifts, refinement scans, with and without restart intervals) the tool writes a file with
// that scan, and the counts gathered from the file's own coefficients must give the file's
// Huffman table exactly and its coded bits; the size -best plans with must be that of the
// written scan but for the stuffed bytes and restart padding it estimates.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "codec/common/records.h"
#include "codec/search/band_statistics.h"
#include "codec/search/optimal_code_lengths.h"
#include "support/coefficient_reader.h"
#include "support/test_files.h"
#include "support/tool_runner.h"

namespace plorvex {
namespace {

struct ScanCase {
  const char* name;
  int Ss, Se, Ah, Al;
  uint32_t restart_blocks;  // 0: none
};

// The bytes of one scan as written: its DHT segment, its SOS segment and its coded data, and
// what of the data is not coded bits (stuffed zero bytes and restart markers).
struct WrittenScan {
  bool found = false;
  uint64_t bytes = 0;
  uint64_t stuffed = 0;
  uint64_t restart_markers = 0;
  uint8_t lengths[huffman_symbols] = {};  // code length per symbol of the scan's table
  int symbols = 0;
};

uint32_t segment_length(const std::vector<uint8_t>& f, size_t at) {
  return uint32_t{f[at + 2]} << 8 | f[at + 3];
}

// The scan of component 0 with the case's Ss, Se, Ah, Al (preceded by the DHT of its table).
WrittenScan find_scan(const std::vector<uint8_t>& f, const ScanCase& k) {
  WrittenScan result;
  size_t at = 2;
  size_t table_at = 0;
  while (at + 4 <= f.size() && f[at] == 0xFF && f[at + 1] != 0xD9) {
    const int marker = f[at + 1];
    const size_t length = segment_length(f, at);
    if (marker == 0xC4) table_at = at;
    if (marker != 0xDA) {
      at += 2 + length;
      continue;
    }
    const uint8_t* h = &f[at + 4];
    const int n = h[0];
    size_t end = at + 2 + length;
    uint64_t stuffed = 0;
    uint64_t markers = 0;
    while (end + 1 < f.size() &&
           !(f[end] == 0xFF && f[end + 1] != 0 && (f[end + 1] < 0xD0 || f[end + 1] > 0xD7))) {
      if (f[end] == 0xFF) {
        ++(f[end + 1] == 0 ? stuffed : markers);
        end += 2;
      } else {
        ++end;
      }
    }
    const uint8_t* tail = h + 1 + 2 * n;
    if (n == 1 && h[1] == 1 && tail[0] == k.Ss && tail[1] == k.Se && tail[2] >> 4 == k.Ah &&
        (tail[2] & 15) == k.Al) {
      result.found = true;
      result.bytes = end - table_at;
      result.stuffed = stuffed;
      result.restart_markers = markers;
      // The DHT holds the one AC table of the scan: 16 counts, then the symbols by length.
      const uint8_t* counts = &f[table_at + 5];
      const uint8_t* symbol = counts + 16;
      for (int bits = 1; bits <= 16; ++bits) {
        for (int i = 0; i < counts[bits - 1]; ++i) result.lengths[*symbol++] = static_cast<uint8_t>(bits);
        result.symbols += counts[bits - 1];
      }
    }
    at = end;
  }
  return result;
}

// A script that codes everything, with the case's scan among its AC scans of component 0.
std::string script_for(const ScanCase& k) {
  const int first_al = k.Ah == 0 ? k.Al : k.Ah;
  std::string s = "0 1 2: 0 0 0 0;\n";
  auto band = [&](int Ss, int Se, int Ah, int Al) {
    s += "0: " + std::to_string(Ss) + " " + std::to_string(Se) + " " + std::to_string(Ah) + " " +
         std::to_string(Al) + ";\n";
  };
  if (k.Ss > 1) band(1, k.Ss - 1, 0, 0);
  band(k.Ss, k.Se, 0, first_al);
  if (k.Se < 63) band(k.Se + 1, 63, 0, 0);
  for (int a = first_al; a > 0; --a) band(k.Ss, k.Se, a, a - 1);
  return s + "1: 1 63 0 0;\n2: 1 63 0 0;\n";
}

class BandSizesWritten : public ::testing::TestWithParam<ScanCase> {};

TEST_P(BandSizesWritten, CountsGiveTheWrittenTableAndBits) {
  const ScanCase& k = GetParam();
  const test::TempDir dir;
  const std::string script = dir.file("script.txt");
  std::ofstream(script) << script_for(k);
  std::vector<std::string> arguments = {"-scans", script};
  if (k.restart_blocks != 0) {
    arguments.push_back("-restart");
    arguments.push_back(std::to_string(k.restart_blocks) + "B");
  }
  arguments.push_back(test::data_path("samples/rocket-640x427-baseline-444-icc.jpg"));
  const test::ToolRun run = test::run_quelvix(arguments);
  ASSERT_EQ(run.exit_status, 0) << run.errors;
  const WrittenScan written = find_scan(run.output, k);
  ASSERT_TRUE(written.found) << script_for(k);

  const test::ReadResult read = test::read_coefficient_image(run.output);
  ASSERT_TRUE(read.ok) << read.error_text;
  const test::ComponentCoefficients& luma = read.image.components[0];
  std::vector<CoefBlock> blocks(luma.blocks.size());
  for (size_t b = 0; b < blocks.size(); ++b) {
    for (int i = 0; i < 64; ++i) blocks[b].coef[i] = luma.blocks[b][static_cast<size_t>(i)];
  }
  std::vector<const CoefBlock*> rows;
  for (uint32_t y = 0; y < luma.blocks_down; ++y) rows.push_back(&blocks[size_t{y} * luma.blocks_across]);
  const ComponentBlocks component{rows.data(), luma.blocks_across, luma.blocks_down, k.restart_blocks};

  const bool refinement = k.Ah != 0;
  BandSymbolCounts counts;
  uint64_t extra_bits = 0;
  gather_band_counts(component, k.Al, refinement, k.Ss, k.Se, counts, extra_bits);
  CodeLengths lengths;
  optimal_code_lengths(counts.data(), lengths);
  ASSERT_EQ(lengths.symbol_count, written.symbols);
  uint64_t bits = extra_bits;
  for (int v = 0; v < huffman_symbols; ++v) {
    EXPECT_EQ(lengths.length[v], written.lengths[v]) << "symbol 0x" << std::hex << v;
    bits += counts[static_cast<size_t>(v)] * lengths.length[v];
  }
  const uint64_t intervals = written.restart_markers + 1;
  const uint64_t header = 4 + 17 + static_cast<uint64_t>(written.symbols) + 10;  // DHT, SOS
  const uint64_t data = written.bytes - header - written.stuffed - 2 * written.restart_markers;
  if (k.restart_blocks == 0) {
    EXPECT_EQ(data, (bits + 7) / 8);
  } else {
    EXPECT_GE(data * 8, bits);  // each interval ends on a byte boundary
    EXPECT_LT(data * 8, bits + 8 * intervals);
  }

  BandSizes sizes(64 * 64, 0);
  gather_band_sizes(component, k.Al, refinement, k.Ss, k.Ss, sizes);
  const uint64_t planned = sizes[static_cast<size_t>(k.Ss) * 64 + static_cast<size_t>(k.Se)];
  const uint64_t slack = 1 + written.stuffed + data / 256 + intervals;
  EXPECT_LE(planned, written.bytes + slack);
  EXPECT_GE(planned + slack, written.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    ScanKinds, BandSizesWritten,
    ::testing::Values(ScanCase{"Whole", 1, 63, 0, 0, 0}, ScanCase{"FirstCoefficient", 1, 1, 0, 0, 0},
                      ScanCase{"LowBandShift1", 1, 5, 0, 1, 0}, ScanCase{"MiddleShift2", 6, 20, 0, 2, 0},
                      ScanCase{"HighShift3", 21, 63, 0, 3, 0}, ScanCase{"Refinement1To0", 1, 63, 1, 0, 0},
                      ScanCase{"Refinement2To1", 3, 40, 2, 1, 0}, ScanCase{"WholeRestarts", 1, 63, 0, 0, 37},
                      ScanCase{"ShiftRestarts", 2, 9, 0, 1, 5},
                      ScanCase{"RefinementRestarts", 1, 63, 1, 0, 80}),
    [](const ::testing::TestParamInfo<ScanCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace plorvex
