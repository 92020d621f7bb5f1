/*
 * Partitions scans into groups that each share one Huffman table. Every scan starts as its own
 * group; each round prices all pairs, applies the best-saving merge that still fits the table
 * slots, and starts over until none is left. The surviving groups are then numbered by first use
 * and given slots, which relies on the slot check made during merging.
 */
#include "codec/search/table_sharing.h"

#include <algorithm>
#include <limits>

#include "codec/search/optimal_code_lengths.h"

namespace plorvex {

namespace {

constexpr int64_t table_segment_bytes = 4;  // DHT marker and length, once per defining scan

struct Group {
  std::vector<size_t> scans;  // in file order
  uint64_t counts[huffman_symbols];
  // Cached cost_bits of counts, so pricing a pair only needs the cost of the merged counts.
  int64_t bits;
};

int64_t cost_bits(const uint64_t* counts) {
  CodeLengths lengths;
  optimal_code_lengths(counts, lengths);
  int64_t bits = 8 * (table_segment_bytes + table_definition_bytes(lengths));
  for (int i = 0; i < huffman_symbols; ++i) bits += static_cast<int64_t>(counts[i] * lengths.length[i]);
  return bits;
}

// Whether the groups' spans, first scan to last, leave a slot for every group.
bool fits_slots(const std::vector<Group>& groups, size_t scans) {
  // A table holds its slot through the scans between its uses too: with groups {0, 5}, {1, 4} and
  // {2}, scan 2 counts three slots.
  std::vector<int32_t> in_use(scans, 0);
  for (const Group& g : groups) {
    for (size_t s = g.scans.front(); s <= g.scans.back(); ++s) {
      if (++in_use[s] > huffman_table_slots) return false;
    }
  }
  return true;
}

}  // namespace

TableSharing share_tables(const std::vector<SymbolCounts>& counts) {
  const size_t n = counts.size();
  std::vector<Group> groups(n);
  int64_t separate_bits = 0;
  for (size_t s = 0; s < n; ++s) {
    groups[s].scans = {s};
    for (int i = 0; i < huffman_symbols; ++i)
      groups[s].counts[i] = static_cast<uint64_t>(counts[s].counts[i]);
    groups[s].bits = cost_bits(groups[s].counts);
    separate_bits += groups[s].bits;
  }
  // The encoder's table generation counts in 32 bits.
  constexpr uint64_t max_count = static_cast<uint64_t>(std::numeric_limits<int32_t>::max()) / 2;
  for (;;) {
    struct Merge {
      int64_t saving;
      size_t a, b;
      int64_t bits;
    };
    std::vector<Merge> merges;
    uint64_t merged[huffman_symbols];
    for (size_t a = 0; a < groups.size(); ++a) {
      for (size_t b = a + 1; b < groups.size(); ++b) {
        bool too_many = false;
        for (int i = 0; i < huffman_symbols; ++i) {
          merged[i] = groups[a].counts[i] + groups[b].counts[i];
          too_many = too_many || merged[i] > max_count;
        }
        if (too_many) continue;
        const int64_t bits = cost_bits(merged);
        const int64_t saving = groups[a].bits + groups[b].bits - bits;
        if (saving > 0) merges.push_back(Merge{saving, a, b, bits});
      }
    }
    // Stable, so equal savings keep pair order and the result is deterministic.
    std::stable_sort(merges.begin(), merges.end(),
                     [](const Merge& x, const Merge& y) { return x.saving > y.saving; });
    bool merged_any = false;
    for (const Merge& m : merges) {
      // Work on a copy, since a merge that does not fit must leave groups untouched. As a < b,
      // erasing b does not shift a.
      std::vector<Group> trial = groups;
      Group& into = trial[m.a];
      into.scans.insert(into.scans.end(), trial[m.b].scans.begin(), trial[m.b].scans.end());
      std::sort(into.scans.begin(), into.scans.end());
      for (int i = 0; i < huffman_symbols; ++i) into.counts[i] += trial[m.b].counts[i];
      into.bits = m.bits;
      trial.erase(trial.begin() + static_cast<std::ptrdiff_t>(m.b));
      if (!fits_slots(trial, n)) continue;
      groups = std::move(trial);
      merged_any = true;
      // The remaining entries hold indices and savings from before this merge, so the pairs must
      // be priced again.
      break;
    }
    if (!merged_any) break;
  }

  // Groups in order of first use, each in the lowest slot free over its span.
  std::sort(groups.begin(), groups.end(),
            [](const Group& x, const Group& y) { return x.scans[0] < y.scans[0]; });
  TableSharing sharing;
  sharing.group.assign(n, 0);
  sharing.table_no.assign(n, 0);
  size_t slot_free_after[huffman_table_slots] = {};
  bool slot_used[huffman_table_slots] = {};
  int64_t shared_bits = 0;
  for (size_t g = 0; g < groups.size(); ++g) {
    const Group& group = groups[g];
    // The search needs no bound: groups come in order of first scan, so a busy slot's group spans
    // this scan too, and fits_slots allows at most three others there. With spans 0-3, 1-2 and
    // 4-5, the slots are 0, 1 and 0.
    int32_t slot = 0;
    while (slot_used[slot] && slot_free_after[slot] >= group.scans.front()) ++slot;
    slot_used[slot] = true;
    slot_free_after[slot] = group.scans.back();
    SymbolCounts summed{};
    for (int i = 0; i < huffman_symbols; ++i) summed.counts[i] = static_cast<int32_t>(group.counts[i]);
    sharing.group_counts.push_back(summed);
    for (size_t s : group.scans) {
      sharing.group[s] = static_cast<int32_t>(g);
      sharing.table_no[s] = slot;
    }
    shared_bits += group.bits;
  }
  // Never negative, because only merges with a positive saving are applied.
  sharing.saved_bits = separate_bits - shared_bits;
  return sharing;
}

}  // namespace plorvex
