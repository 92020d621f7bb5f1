// The grouping of AC scans into shared tables: like scans share, unlike ones keep their own,
// and no more tables are in use at once than there are slots.

#include "codec/search/table_sharing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace plorvex {
namespace {

// Counts of a scan whose symbols are `first` .. `first + spread - 1`, `weight` each.
SymbolCounts scan_counts(int first, int spread, int32_t weight) {
  SymbolCounts counts{};
  for (int s = first; s < first + spread; ++s) counts.counts[s] = weight;
  return counts;
}

TEST(TableSharing, LikeScansShareAndUnlikeOnesDoNot) {
  // Two scans of the same few symbols, and one of many other symbols with many codes.
  const std::vector<SymbolCounts> counts = {scan_counts(1, 4, 3), scan_counts(1, 4, 5),
                                            scan_counts(100, 60, 4000)};
  const TableSharing sharing = share_tables(counts);
  EXPECT_EQ(sharing.group[0], sharing.group[1]);
  EXPECT_EQ(sharing.table_no[0], sharing.table_no[1]);
  EXPECT_NE(sharing.group[2], sharing.group[0]);
  EXPECT_EQ(sharing.group_counts.size(), 2U);
  EXPECT_EQ(sharing.group_counts[0].counts[1], 8);
  // One table of 4 symbols and its segment less, the codes as long.
  EXPECT_EQ(sharing.saved_bits, 8 * (4 + 17 + 4));
}

TEST(TableSharing, NoMoreTablesInUseThanSlots) {
  // Five nested pairs of like scans (k and 9 - k), unlike the other pairs: sharing within
  // every pair would keep five tables in use at once, so one pair keeps a table per scan.
  std::vector<SymbolCounts> counts(10);
  for (int k = 0; k < 5; ++k)
    counts[static_cast<size_t>(k)] = counts[static_cast<size_t>(9 - k)] = scan_counts(1 + 40 * k, 30, 50);
  const TableSharing sharing = share_tables(counts);
  for (size_t s = 0; s < counts.size(); ++s) {
    int in_use = 0;
    for (size_t g = 0; g < sharing.group_counts.size(); ++g) {
      size_t first = counts.size(), last = 0;
      for (size_t t = 0; t < counts.size(); ++t) {
        if (sharing.group[t] != static_cast<int32_t>(g)) continue;
        first = std::min(first, t);
        last = std::max(last, t);
      }
      if (first <= s && s <= last) ++in_use;
    }
    EXPECT_LE(in_use, huffman_table_slots) << s;
    EXPECT_LT(sharing.table_no[s], huffman_table_slots);
  }
  EXPECT_EQ(sharing.group_counts.size(), 6U);
  // No other group's scan takes a group's slot between its first scan and its last.
  for (size_t a = 0; a < counts.size(); ++a) {
    for (size_t b = a + 1; b < counts.size(); ++b) {
      if (sharing.group[a] != sharing.group[b] || sharing.group[a] == sharing.group[b - 1]) continue;
      for (size_t t = a + 1; t < b; ++t) {
        if (sharing.group[t] != sharing.group[a]) {
          EXPECT_NE(sharing.table_no[t], sharing.table_no[a]) << t;
        }
      }
    }
  }
}

}  // namespace
}  // namespace plorvex
