#include "codec/decode/huffman_decode_table.h"

#include "codec/common/standard_tables.h"

namespace plorvex {

namespace {

constexpr int max_symbols = 256;
constexpr int32_t max_code_guard = 0xFFFFF;

void install_table(Decompressor& d, HuffTable*& slot, const StandardHuffTable& standard) {
  if (slot != nullptr) return;
  slot = pool_new<HuffTable>(d, pool_permanent);
  for (int l = 0; l <= max_code_length; ++l) slot->counts[l] = standard.counts[l];
  for (int i = 0; i < standard.symbol_count; ++i) slot->symbols[i] = standard.symbols[i];
  slot->sent = false;
}

// The combined AC lookup: for each code of at most lookahead_bits bits, every continuation
// of the looked-at bits; the value is stored extended when its bits are among them. Longer
// codes are left to the lookahead and the bit-serial search, whose refills differ.
void build_fast_ac(DerivedTable& t, const HuffTable& table, const uint32_t* codes) {
  for (int32_t& entry : t.fast_ac) entry = 0;
  int index = 0;
  for (int l = 1; l <= lookahead_bits; ++l) {
    for (int i = 0; i < table.counts[l]; ++i, ++index) {
      const int symbol = table.symbols[index];
      const int size = symbol & 15;
      const int shift = fast_ac_bits - l;
      const uint32_t first = codes[index] << shift;
      for (uint32_t fill = 0; fill < (1u << shift); ++fill) {
        int32_t entry = l | symbol << 8;
        if (size != 0 && l + size > fast_ac_bits) {
          entry |= fast_ac_value_missing;
        } else if (size != 0) {
          const auto bits = static_cast<int32_t>(fill >> (shift - size));
          // T.81 F.12, as the decoder's extend().
          const int32_t value = bits < (1 << (size - 1)) ? bits - ((1 << size) - 1) : bits;
          entry =
              static_cast<int32_t>(static_cast<uint32_t>(entry + size) | static_cast<uint32_t>(value) << 16);
        }
        t.fast_ac[first + fill] = entry;
      }
    }
  }
}

}  // namespace

DerivedTable* make_derived_table(Decompressor& d, HuffClass table_class, int32_t number,
                                 DerivedTable* (&slots)[4]) {
  if (number < 0 || number > 3) fatal(d, msg_no_huff_table, {number});
  const HuffTable* table = table_class == HuffClass::dc ? d.dc_huff_tables[number] : d.ac_huff_tables[number];
  if (table == nullptr) fatal(d, msg_no_huff_table, {number});
  DerivedTable*& slot = slots[number];
  if (slot == nullptr) slot = pool_new<DerivedTable>(d, pool_image);
  DerivedTable& t = *slot;
  t.source = table;

  // Figure C.1: the code length of each symbol, in symbol order.
  uint8_t lengths[max_symbols];
  int total = 0;
  for (int l = 1; l <= max_code_length; ++l) {
    const int count = table->counts[l];
    if (total + count > max_symbols) fatal(d, msg_bad_huff_table);
    for (int i = 0; i < count; ++i) lengths[total++] = static_cast<uint8_t>(l);
  }

  // Figure C.2: consecutive codes within a length. A next code that reaches 2^l means the
  // lengths over-subscribe the code space (the all-ones code of each length stays unused).
  uint32_t codes[max_symbols];
  uint32_t code = 0;
  int index = 0;
  for (int l = 1; l <= max_code_length; ++l) {
    while (index < total && lengths[index] == l) codes[index++] = code++;
    if (code >= (1u << l)) fatal(d, msg_bad_huff_table);
    code <<= 1;
  }

  // Figure F.15: max_code and value_offset per length.
  index = 0;
  for (int l = 1; l <= max_code_length; ++l) {
    const int count = table->counts[l];
    if (count == 0) {
      t.max_code[l] = -1;
      t.value_offset[l] = 0;
    } else {
      t.value_offset[l] = index - static_cast<int32_t>(codes[index]);
      index += count;
      t.max_code[l] = static_cast<int32_t>(codes[index - 1]);
    }
  }
  t.max_code[0] = -1;
  t.value_offset[0] = 0;
  t.max_code[17] = max_code_guard;
  t.value_offset[17] = 0;

  // One lookup of the next 8 bits resolves every code of at most 8 bits.
  for (int32_t& entry : t.lookahead) entry = lookahead_miss;
  index = 0;
  for (int l = 1; l <= lookahead_bits; ++l) {
    for (int i = 0; i < table->counts[l]; ++i, ++index) {
      const int shift = lookahead_bits - l;
      const uint32_t first = codes[index] << shift;
      for (uint32_t fill = 0; fill < (1u << shift); ++fill) {
        t.lookahead[first + fill] = (l << 8) | table->symbols[index];
      }
    }
  }

  if (table_class == HuffClass::dc) {
    for (int i = 0; i < total; ++i) {
      if (table->symbols[i] > 15) fatal(d, msg_bad_huff_table);
    }
  } else {
    build_fast_ac(t, *table, codes);
  }
  return slot;
}

void install_standard_huffman_tables(Decompressor& d) {
  install_table(d, d.dc_huff_tables[0], luminance_dc_table);
  install_table(d, d.dc_huff_tables[1], chrominance_dc_table);
  install_table(d, d.ac_huff_tables[0], luminance_ac_table);
  install_table(d, d.ac_huff_tables[1], chrominance_ac_table);
}

}  // namespace plorvex
