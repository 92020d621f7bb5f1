// Derived Huffman tables and the bit reader: the Annex C/F tables of a known code, symbol
// decoding through the lookahead and the bit-serial continuation, unstuffing and markers.

#include "codec/decode/huffman_decode_table.h"

#include <gtest/gtest.h>

#include "codec/common/message_codes.h"
#include "codec/common/standard_tables.h"
#include "codec/decode/huffman_bit_reader.h"
#include "decode/decoder_fixture.h"
#include "decode/huffman_test_support.h"

namespace plorvex::test {
namespace {

// Symbols past symbol_count stay zero because t is value-initialized.
HuffTable table_of(const StandardHuffTable& standard) {
  HuffTable t{};
  for (int l = 0; l <= 16; ++l) t.counts[l] = standard.counts[l];
  for (int i = 0; i < standard.symbol_count; ++i) t.symbols[i] = standard.symbols[i];
  return t;
}

TEST(DerivedTable, FollowsFiguresC1C2AndF15ForTheLuminanceDcTable) {
  // K.3: category 0 has code 00, 1..5 have 010..110, then 1110, 11110, ... up to 9 bits.
  DecoderFixture f;
  HuffTable source = table_of(luminance_dc_table);
  // The decoder gets a plain pointer to this local, so source has to stay alive for as long as the
  // derived table is used.
  f.d.dc_huff_tables[0] = &source;
  DerivedTable* slots[4] = {};
  const DerivedTable& t = *make_derived_table(f.d, HuffClass::dc, 0, slots);
  // Largest code of each length, or -1 where a length has no codes; index 0 is not checked. Length
  // 3 runs from 010 to 110, hence 6. The entry at 17 exceeds every 17-bit number, so a search for
  // a longer and longer code always stops there.
  const int32_t max_code[18] = {-1, -1, 0, 6, 14, 30, 62, 126, 254, 510, -1, -1, -1, -1, -1, -1, -1, 0xFFFFF};
  // Index of the first symbol of a length minus its first code, so that code plus offset gives the
  // symbol index. For length 3 that is 1 - 2 = -1, and code 110 (6) leads to index 5.
  const int32_t value_offset[10] = {0, 0, 0, 1 - 2, 6 - 14, 7 - 30, 8 - 62, 9 - 126, 10 - 254, 11 - 510};
  for (int l = 1; l <= 17; ++l) EXPECT_EQ(t.max_code[l], max_code[l]) << "length " << l;
  for (int l = 2; l <= 9; ++l) EXPECT_EQ(t.value_offset[l], value_offset[l]) << "length " << l;
  // The index is the next 8 bits of input and the entry is code length << 8 | symbol. A short code
  // fills every index it prefixes: 00 covers 0 to 63, so both ends of that range are checked.
  // Eight 1 bits only begin the 9-bit code 111111110, so that index is a miss.
  EXPECT_EQ(t.lookahead[0b00000000], 2 << 8 | 0);
  EXPECT_EQ(t.lookahead[0b00111111], 2 << 8 | 0);
  EXPECT_EQ(t.lookahead[0b01011010], 3 << 8 | 1);
  EXPECT_EQ(t.lookahead[0b11000000], 3 << 8 | 5);
  EXPECT_EQ(t.lookahead[0b11111110], 8 << 8 | 10);
  EXPECT_EQ(t.lookahead[0b11111111], lookahead_miss);
  EXPECT_EQ(t.source, &source);
}

TEST(DerivedTable, CombinedAcEntriesGiveRunSizeAndValue) {
  // K.5: 0/1 is 00, 0/3 is 100, EOB is 1010, 1/1 is 1100, 0/6 is 1111000; codes that start
  // with ten 1 bits have 16 bits.
  DecoderFixture f;
  HuffTable source = table_of(luminance_ac_table);
  f.d.ac_huff_tables[0] = &source;
  DerivedTable* slots[4] = {};
  const DerivedTable& t = *make_derived_table(f.d, HuffClass::ac, 0, slots);
  static_assert(fast_ac_bits == 10);
  // Low byte: bits consumed, code and value together. Next byte: the run/size symbol. Upper half:
  // the signed value. The shift is done on uint32_t so that negative values pack as two's
  // complement; entry(3, 0x01, -1) is 0xFFFF0103.
  const auto entry = [](int used, int symbol, int value) {
    return static_cast<int32_t>(static_cast<uint32_t>(used | symbol << 8) | static_cast<uint32_t>(value)
                                                                                << 16);
  };
  EXPECT_EQ(t.fast_ac[0b00'1'0000000], entry(3, 0x01, 1));
  EXPECT_EQ(t.fast_ac[0b00'0'1111111], entry(3, 0x01, -1));
  EXPECT_EQ(t.fast_ac[0b1100'0'00000], entry(5, 0x11, -1));
  EXPECT_EQ(t.fast_ac[0b1010'111111], entry(4, 0x00, 0)) << "EOB";
  // Three value bits follow the 3-bit code, so 6 bits are used. A leading 0 bit marks a negative
  // value: 011 is 3, and 3 - 7 = -4, while 100 is simply 4.
  EXPECT_EQ(t.fast_ac[0b100'011'0000], entry(6, 0x03, -4));
  EXPECT_EQ(t.fast_ac[0b100'100'1111], entry(6, 0x03, 4));
  // Code and value would need 7 + 6 = 13 bits, more than the 10 looked up. The entry therefore
  // counts only the code's 7 bits and flags that the value must be read separately.
  EXPECT_EQ(t.fast_ac[0b1111000'101], 7 | 0x06 << 8 | fast_ac_value_missing) << "value bits beyond";
  EXPECT_EQ(t.fast_ac[0b1111111111], 0) << "a code longer than the lookahead";
}

TEST(DerivedTable, RejectsImpossibleTables) {
  struct Case {
    const char* name;
    HuffClass table_class;
    std::vector<std::pair<int, int>> counts;  // (length, count)
  };
  // Two codes of length 1 are refused although they fit, because JPEG reserves the code made up of
  // 1 bits only. The DC case has a valid shape, 17 codes out of 32 possible at length 5; what
  // remains to reject is the symbol 16.
  const Case cases[] = {
      {"three codes of length 1", HuffClass::ac, {{1, 3}}},
      {"two codes of length 1 fill the code space", HuffClass::ac, {{1, 2}}},
      {"more than 256 symbols", HuffClass::ac, {{16, 200}, {15, 100}}},
      {"257 codes over-subscribe length 8", HuffClass::ac, {{8, 255}, {9, 3}}},
      {"DC symbol 16", HuffClass::dc, {{5, 17}}},
  };
  for (const Case& c : cases) {
    DecoderFixture f;
    HuffTable source{};
    for (auto [length, count] : c.counts) source.counts[length] = static_cast<uint8_t>(count);
    // Symbols equal their index, so 17 codes reach exactly symbol 16.
    for (int i = 0; i < 256; ++i) source.symbols[i] = static_cast<uint8_t>(i);
    (c.table_class == HuffClass::dc ? f.d.dc_huff_tables : f.d.ac_huff_tables)[1] = &source;
    DerivedTable* slots[4] = {};
    EXPECT_EQ(f.fatal_code([&] { make_derived_table(f.d, c.table_class, 1, slots); }), msg_bad_huff_table)
        << c.name;
  }
}

TEST(DerivedTable, UndefinedTableOrNumberIsFatal50WithTheNumber) {
  // 2 is a valid slot number with nothing defined in it, while 4 and -1 lie outside the four
  // slots. All of them must give the same message.
  for (int number : {2, 4, -1}) {
    DecoderFixture f;
    DerivedTable* slots[4] = {};
    EXPECT_EQ(f.fatal_code([&] { make_derived_table(f.d, HuffClass::ac, number, slots); }),
              msg_no_huff_table);
    EXPECT_EQ(f.errors.message_params.i[0], number);
  }
}

TEST(BitReader, DecodesEverySymbolOfTheStandardAcTables) {
  // Codes of 2 to 16 bits: the lookahead and the bit-serial continuation.
  for (const StandardHuffTable* standard : {&luminance_ac_table, &chrominance_ac_table}) {
    const HuffmanDefinition definition = definition_of(*standard);
    const HuffmanCodes codes(definition);
    BitWriter w;
    for (uint8_t symbol : definition.symbols) w.put_symbol(codes, symbol);
    Bytes data = w.finish();
    // An EOI marker bounds the data, so the reader can look ahead past the last symbol and stop
    // there.
    data.insert(data.end(), {0xFF, 0xD9});
    DecoderFixture f(data);
    HuffTable source = table_of(*standard);
    f.d.ac_huff_tables[0] = &source;
    DerivedTable* slots[4] = {};
    const DerivedTable& t = *make_derived_table(f.d, HuffClass::ac, 0, slots);
    // One reader serves the whole loop, since bits left over from one symbol begin the next.
    BitReader r;
    for (uint8_t symbol : definition.symbols) EXPECT_EQ(decode_symbol(f.d, r, t), symbol);
    EXPECT_TRUE(f.errors.messages.empty());
    EXPECT_FALSE(r.out_of_data);
  }
}

TEST(BitReader, UnstuffsAndStopsAtAMarkerWithZeroBits) {
  // 0xFF 0x00 is a data byte 0xFF; fill bytes 0xFF before the marker code are skipped.
  DecoderFixture f(Bytes{0xAB, 0xFF, 0x00, 0x5C, 0xFF, 0xFF, 0xD3, 0x77});
  BitReader r;
  EXPECT_EQ(get_bits(f.d, r, 8), 0xAB);
  // After unstuffing the data is AB FF 5C, 24 bits. These 12 bits are FF and the upper half of 5C,
  // which leaves the 4 bits of C.
  EXPECT_EQ(get_bits(f.d, r, 12), 0xFF5);
  // The marker is already recorded though 4 data bits are unread, because the reader fills its
  // buffer ahead of demand.
  EXPECT_EQ(f.d.pending_marker, 0xD3);
  EXPECT_TRUE(f.errors.messages.empty()) << "no warning while real bits remain";
  EXPECT_EQ(get_bits(f.d, r, 8), 0xC0) << "the last 4 data bits, then zeros";
  EXPECT_EQ(get_bits(f.d, r, 16), 0);
  EXPECT_EQ(get_bits(f.d, r, 16), 0);
  // Three reads ran past the data, yet the warning is raised once.
  EXPECT_EQ(f.errors.warnings_with_code(msg_warn_hit_marker), 1);
  EXPECT_TRUE(r.out_of_data);
  EXPECT_EQ(f.d.source->bytes_left, 1u) << "nothing is read past the marker";
}

}  // namespace
}  // namespace plorvex::test
