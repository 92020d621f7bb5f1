#pragma once

// Huffman tables shared between the AC scans of a progressive frame: a table defined by one
// scan stays in its slot for later scans until another table is defined there, so scans of
// like statistics may take one table, made from their summed symbol counts, in place of one
// each. Scans are grouped greedily, the merge that saves most first, as long as no more groups
// are in use at once than there are table slots; the saving counts the table definitions and
// the code bits of every symbol (the extra bits are the same with any table).

#include <cstdint>
#include <vector>

#include "codec/encode/huffman_tables.h"

namespace plorvex {

inline constexpr int32_t huffman_table_slots = 4;

struct TableSharing {
  std::vector<int32_t> group;     // per scan, groups numbered in order of first use
  std::vector<int32_t> table_no;  // per scan: its group's slot
  std::vector<SymbolCounts> group_counts;
  int64_t saved_bits = 0;  // against a table per scan
};

// counts: per scan in file order, the symbol counts of its table before generation.
TableSharing share_tables(const std::vector<SymbolCounts>& counts);

}  // namespace plorvex
