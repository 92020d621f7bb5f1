// Encoding form of a Huffman table (canonical codes, T.81 Annex C).

#include "codec/encode/huffman_tables.h"

namespace plorvex {

namespace {

constexpr int max_code_length = 16;
constexpr int max_symbols = 256;
constexpr int max_dc_symbol = 15;
constexpr int max_ac_symbol = 255;

}  // namespace

void build_code_table(Compressor& c, bool is_dc, int table_no, HuffCodeTable** slot) {
  if (table_no < 0 || table_no > 3) fatal(c, msg_no_huff_table, {table_no});
  const HuffTable* table = is_dc ? c.dc_huff_tables[table_no] : c.ac_huff_tables[table_no];
  if (table == nullptr) fatal(c, msg_no_huff_table, {table_no});
  if (*slot == nullptr) *slot = pool_new<HuffCodeTable>(c, pool_image);
  HuffCodeTable& out = **slot;

  // Code lengths of the listed symbols, in list order (T.81 Figure C.1).
  uint8_t code_lengths[max_symbols + 1];
  int listed = 0;
  for (int length = 1; length <= max_code_length; ++length) {
    const int count = table->counts[length];
    if (listed + count > max_symbols) fatal(c, msg_bad_huff_table);
    for (int i = 0; i < count; ++i) code_lengths[listed++] = static_cast<uint8_t>(length);
  }
  code_lengths[listed] = 0;

  // Canonical code words (T.81 Figure C.2). A code value reaching 2^L after the codes of
  // length L would need the all-ones word, which the table must leave free.
  uint32_t code_words[max_symbols];
  uint32_t code = 0;
  int p = 0;
  int length = listed > 0 ? code_lengths[0] : 0;
  while (code_lengths[p] != 0) {
    while (code_lengths[p] == length) code_words[p++] = code++;
    if (code >= (1u << length)) fatal(c, msg_bad_huff_table);
    code <<= 1;
    ++length;
  }

  for (int8_t& l : out.lengths) l = 0;
  const int largest = is_dc ? max_dc_symbol : max_ac_symbol;
  for (int i = 0; i < listed; ++i) {
    const int s = table->symbols[i];
    if (s > largest || out.lengths[s] != 0) fatal(c, msg_bad_huff_table);
    out.codes[s] = code_words[i];
    out.lengths[s] = static_cast<int8_t>(code_lengths[i]);
  }
}

}  // namespace plorvex
