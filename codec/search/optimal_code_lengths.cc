#include "codec/search/optimal_code_lengths.h"

#include <algorithm>
#include <cstring>

#include "codec/common/code_length_limit.h"

namespace plorvex {

namespace {

constexpr int slots = huffman_symbols + 1;  // and the reserved pseudo-symbol
constexpr int pseudo_symbol = huffman_symbols;
constexpr int max_unlimited_length = 32;
constexpr int max_code_length = 16;
constexpr int64_t frequency_bound = 1000000000;

// A tree of the merge: its frequency and the symbol it is known by. The merge takes the
// least frequent tree, the one with the larger symbol among equal frequencies, and the merged
// tree keeps the symbol of the first one taken.
struct Tree {
  int64_t frequency;
  int32_t symbol;
  int32_t node;
};

// Heap order: the tree to take next at the top.
bool taken_later(const Tree& a, const Tree& b) {
  return a.frequency != b.frequency ? a.frequency > b.frequency : a.symbol < b.symbol;
}

// Halves the frequencies (keeping every used one at 1 or more) until their total with the
// pseudo-symbol fits the bound, as the table generation does.
void scale_to_bound(int64_t* freq, int used) {
  for (;;) {
    int64_t total = 1;
    for (int i = 0; i < used; ++i) total += freq[i];
    if (total <= frequency_bound) return;
    for (int i = 0; i < used; ++i) {
      if (freq[i] > 1) freq[i] /= 2;
    }
  }
}

}  // namespace

void optimal_code_lengths(const uint64_t* counts, CodeLengths& out) {
  // The symbols counted, in value order, then the pseudo-symbol; the work below is over
  // these alone, as a band rarely uses more than a few dozen symbols.
  int32_t symbol[slots];
  int64_t freq[slots];
  int used = 0;
  for (int i = 0; i < pseudo_symbol; ++i) {
    if (counts[i] == 0) continue;
    symbol[used] = i;
    freq[used++] = static_cast<int64_t>(std::min<uint64_t>(counts[i], uint64_t{1} << 62));
  }
  if (used == 0) {
    symbol[0] = 0;
    freq[used++] = 1;
  }
  scale_to_bound(freq, used);
  symbol[used] = pseudo_symbol;
  freq[used] = 1;
  const int leaves = used + 1;

  // Leaves are nodes 0 .. leaves - 1, merged trees the nodes after them.
  Tree heap[slots];
  int heap_size = 0;
  int32_t parent[2 * slots];
  int32_t node_count = leaves;
  for (int i = 0; i < leaves; ++i) {
    parent[i] = -1;
    heap[heap_size++] = Tree{freq[i], symbol[i], i};
  }
  std::make_heap(heap, heap + heap_size, taken_later);
  while (heap_size > 1) {
    std::pop_heap(heap, heap + heap_size--, taken_later);
    const Tree first = heap[heap_size];
    std::pop_heap(heap, heap + heap_size--, taken_later);
    const Tree second = heap[heap_size];
    const int32_t merged = node_count++;
    parent[merged] = -1;
    parent[first.node] = merged;
    parent[second.node] = merged;
    heap[heap_size++] = Tree{first.frequency + second.frequency, first.symbol, merged};
    std::push_heap(heap, heap + heap_size, taken_later);
  }

  // Depths: a parent is always created after its children.
  int32_t depth[2 * slots];
  for (int32_t n = node_count - 1; n >= 0; --n) depth[n] = parent[n] < 0 ? 0 : depth[parent[n]] + 1;
  int unlimited[slots];
  int length_counts[max_unlimited_length + 1] = {};
  for (int i = 0; i < leaves; ++i) {
    // A lone symbol still gets a one-bit code beside the pseudo-symbol.
    unlimited[i] = std::min(std::max<int32_t>(depth[i], 1), max_unlimited_length);
    ++length_counts[unlimited[i]];
  }

  // Over-long codes moved up in pairs, the pseudo-symbol's code dropped (Figure K.3).
  limit_code_lengths(length_counts, max_unlimited_length);

  // Symbols by unlimited length, then value, take the limited lengths in order (Figure K.4):
  // a counting sort by unlimited length keeps the values in order within each length.
  int starts[max_unlimited_length + 2] = {};
  for (int i = 0; i < used; ++i) ++starts[unlimited[i] + 1];
  for (int u = 1; u <= max_unlimited_length + 1; ++u) starts[u] += starts[u - 1];
  int32_t order[huffman_symbols];
  for (int i = 0; i < used; ++i) order[starts[unlimited[i]]++] = symbol[i];
  std::memset(out.length, 0, sizeof out.length);
  out.symbol_count = 0;
  int length = 1;
  for (int i = 0; i < used; ++i) {
    while (length <= max_code_length && length_counts[length] == 0) ++length;
    if (length > max_code_length) return;
    --length_counts[length];
    out.length[order[i]] = static_cast<uint8_t>(length);
    ++out.symbol_count;
  }
}

}  // namespace plorvex
