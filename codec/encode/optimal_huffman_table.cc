// Optimal Huffman tables from symbol frequencies, limited to 16-bit codes (T.81 Annex K.2,
// Figures K.1 to K.4).

#include <algorithm>
#include <cstring>

#include "codec/common/code_length_limit.h"
#include "codec/encode/huffman_tables.h"

namespace plorvex {

namespace {

constexpr int symbol_slots = 257;  // 256 symbols and the reserved pseudo-symbol
constexpr int pseudo_symbol = 256;
constexpr int max_huffman_length = 32;  // longest length before limiting
constexpr int max_code_length = 16;
// Frequencies above this bound are never picked for merging.
constexpr int64_t frequency_bound = 1000000000;

// Merging leaves several trees, and so an over-subscribed code, when the frequencies add up
// to more than the bound. Halve them (keeping every used symbol at 1 or more) until the total
// with the pseudo-symbol fits; relative sizes, and so the code lengths, barely change.
void scale_to_bound(int32_t* freq) {
  for (;;) {
    int64_t total = 1;  // the pseudo-symbol
    for (int i = 0; i < pseudo_symbol; ++i) total += freq[i] > 0 ? freq[i] : 0;
    if (total <= frequency_bound) return;
    for (int i = 0; i < pseudo_symbol; ++i) {
      if (freq[i] > 1) freq[i] /= 2;
    }
  }
}

// Figure K.1 steps: the symbol with the smallest selectable frequency other than `excluded`;
// among equal frequencies the largest symbol value wins. -1 when there is none.
int least_frequent(const int32_t* freq, int excluded) {
  int best = -1;
  int64_t best_freq = frequency_bound;
  for (int i = 0; i < symbol_slots; ++i) {
    if (freq[i] != 0 && freq[i] <= best_freq && i != excluded) {
      best_freq = freq[i];
      best = i;
    }
  }
  return best;
}

}  // namespace

void generate_optimal_table(Compressor& c, HuffTable& table, SymbolCounts& frequencies) {
  int32_t* freq = frequencies.counts;
  int code_size[symbol_slots] = {};
  int chain_next[symbol_slots];
  for (int& next : chain_next) next = -1;
  int length_counts[max_huffman_length + 1] = {};

  int32_t counted[pseudo_symbol];
  std::copy_n(freq, pseudo_symbol, counted);
  bool any_counted = false;
  for (int i = 0; i < pseudo_symbol; ++i) any_counted = any_counted || freq[i] != 0;
  // With nothing counted, still give a decodable table: symbol 0 alone, as one bit.
  if (!any_counted) freq[0] = 1;
  scale_to_bound(freq);

  // The pseudo-symbol keeps one code point free, so no code word is all ones.
  freq[pseudo_symbol] = 1;

  // Figure K.1: merge the two least frequent trees until one is left.
  for (;;) {
    const int c1 = least_frequent(freq, -1);
    const int c2 = least_frequent(freq, c1);
    if (c2 < 0) break;
    freq[c1] += freq[c2];
    freq[c2] = 0;
    ++code_size[c1];
    int s = c1;
    while (chain_next[s] >= 0) {
      s = chain_next[s];
      ++code_size[s];
    }
    chain_next[s] = c2;
    ++code_size[c2];
    s = c2;
    while (chain_next[s] >= 0) {
      s = chain_next[s];
      ++code_size[s];
    }
  }

  // Figure K.2: count the symbols of each length.
  for (int i = 0; i < symbol_slots; ++i) {
    if (code_size[i] == 0) continue;
    if (code_size[i] > max_huffman_length) fatal(c, msg_huff_clen_overflow);
    ++length_counts[code_size[i]];
  }

  // Figure K.3, and the pseudo-symbol's code dropped.
  limit_code_lengths(length_counts, max_huffman_length);

  for (int length = 0; length <= max_code_length; ++length) {
    table.counts[length] = static_cast<uint8_t>(length_counts[length]);
  }

  // Figure K.4: symbols by their unlimited length, then by value.
  int next = 0;
  for (int length = 1; length <= max_huffman_length; ++length) {
    for (int s = 0; s < pseudo_symbol; ++s) {
      if (code_size[s] == length) table.symbols[next++] = static_cast<uint8_t>(s);
    }
  }
  if (c.params.symbols_by_count) {
    int first = 0;
    for (int length = 1; length <= max_code_length; ++length) {
      uint8_t* symbols = table.symbols + first;
      first += table.counts[length];
      std::stable_sort(symbols, table.symbols + first,
                       [&](uint8_t a, uint8_t b) { return counted[a] > counted[b]; });
    }
  }
  std::memset(table.symbols + next, 0, sizeof(table.symbols) - static_cast<size_t>(next));
  table.sent = false;
}

}  // namespace plorvex
