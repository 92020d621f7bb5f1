#pragma once

// Shared by the Huffman decoder tests: entropy-coded data built from canonical codes
// (T.81 Annex C) with a bit writer that stuffs 0xFF, DHT segments, and a reader that returns
// every coefficient together with the warnings raised on the way.

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "codec/common/memory_manager.h"
#include "codec/common/message_codes.h"
#include "codec/common/standard_tables.h"
#include "decode/decoder_fixture.h"

namespace plorvex::test {

struct HuffmanDefinition {
  std::vector<uint8_t> counts;  // 16 entries: codes of length 1..16
  std::vector<uint8_t> symbols;
};

inline HuffmanDefinition definition_of(const StandardHuffTable& t) {
  return {std::vector<uint8_t>(t.counts + 1, t.counts + 17),
          std::vector<uint8_t>(t.symbols, t.symbols + t.symbol_count)};
}

// DHT segment for one table: table_class 0 = DC, 1 = AC.
inline Bytes dht(int table_class, int number, const HuffmanDefinition& definition) {
  Bytes p = {static_cast<uint8_t>(table_class << 4 | number)};
  p.insert(p.end(), definition.counts.begin(), definition.counts.end());
  p.insert(p.end(), definition.symbols.begin(), definition.symbols.end());
  return segment(0xC4, p);
}

// Code and length of every symbol of a table.
struct HuffmanCodes {
  uint32_t code[256] = {};
  int length[256] = {};

  explicit HuffmanCodes(const HuffmanDefinition& definition) {
    uint32_t next = 0;
    size_t index = 0;
    for (int l = 1; l <= 16; ++l) {
      for (int i = 0; i < definition.counts[l - 1]; ++i, ++index) {
        code[definition.symbols[index]] = next++;
        length[definition.symbols[index]] = l;
      }
      next <<= 1;
    }
  }
};

class BitWriter {
 public:
  void put(uint32_t bits, int n) {
    for (int i = n - 1; i >= 0; --i) {
      current_ = static_cast<uint8_t>(current_ << 1 | ((bits >> i) & 1));
      if (++count_ == 8) flush_byte();
    }
  }
  void put_symbol(const HuffmanCodes& codes, int symbol) {
    EXPECT_NE(codes.length[symbol], 0) << "symbol " << symbol << " has no code";
    put(codes.code[symbol], codes.length[symbol]);
  }
  // A value of magnitude category s as its s low bits (T.81 F.1.2.1).
  void put_value(int value, int s) {
    put(static_cast<uint32_t>(value < 0 ? value + (1 << s) - 1 : value), s);
  }
  // Pads the last byte with 1-bits.
  Bytes finish() {
    while (count_ != 0) put(1, 1);
    return bytes_;
  }
  // Pads, then appends a marker (a restart marker, say) and goes on.
  void marker(uint8_t code) {
    finish();
    bytes_.insert(bytes_.end(), {0xFF, code});
  }

 private:
  void flush_byte() {
    bytes_.push_back(current_);
    if (current_ == 0xFF) bytes_.push_back(0);
    current_ = 0;
    count_ = 0;
  }
  Bytes bytes_;
  uint8_t current_ = 0;
  int count_ = 0;
};

inline int category_of(int value) {
  int magnitude = value < 0 ? -value : value;
  int s = 0;
  while (magnitude != 0) {
    ++s;
    magnitude >>= 1;
  }
  return s;
}

// Codes one block of a sequential scan: the DC difference, then the AC coefficients
// (zigzag order, positions 1..63) with ZRL and EOB.
inline void put_sequential_block(BitWriter& w, const HuffmanCodes& dc, const HuffmanCodes& ac, int dc_diff,
                                 const int16_t (&zigzag)[64]) {
  const int s = category_of(dc_diff);
  w.put_symbol(dc, s);
  if (s != 0) w.put_value(dc_diff, s);
  int run = 0;
  for (int k = 1; k < 64; ++k) {
    if (zigzag[k] == 0) {
      ++run;
      continue;
    }
    while (run > 15) {
      w.put_symbol(ac, 0xF0);
      run -= 16;
    }
    const int size = category_of(zigzag[k]);
    w.put_symbol(ac, run << 4 | size);
    w.put_value(zigzag[k], size);
    run = 0;
  }
  if (run != 0) w.put_symbol(ac, 0x00);
}

using Block = std::array<int16_t, 64>;

// Everything a read produced: the fatal message (or -1), the corrupt-data warnings in order
// with their parameters, and the blocks of each component (rows of blocks_across).
struct DecodeOutcome {
  int fatal = -1;
  std::vector<Message> warnings;
  std::vector<std::vector<Block>> components;

  bool operator==(const DecodeOutcome& other) const {
    if (fatal != other.fatal || components != other.components || warnings.size() != other.warnings.size()) {
      return false;
    }
    for (size_t i = 0; i < warnings.size(); ++i) {
      if (warnings[i].code != other.warnings[i].code || warnings[i].params != other.warnings[i].params)
        return false;
    }
    return true;
  }
  std::vector<int> warning_codes() const {
    std::vector<int> codes;
    for (const Message& m : warnings) codes.push_back(m.code);
    return codes;
  }
};

inline DecodeOutcome decode_file(const Bytes& file, bool fast_path = true) {
  DecoderFixture f(file);
  f.d.params.huffman_fast_path = fast_path;
  f.d.params.arithmetic_tail_fill = fast_path;
  DecodeOutcome out;
  out.fatal = f.fatal_code([&] {
    read_header(f.d);
    VirtualBlockArray** arrays = read_coefficients(f.d);
    for (int c = 0; c < f.d.component_count; ++c) {
      const ComponentInfo& info = f.d.components[c];
      std::vector<Block>& blocks = out.components.emplace_back();
      for (uint32_t row = 0; row < info.blocks_down; ++row) {
        CoefBlockArray rows = f.d.memory_manager->access_virt_block_array(f.d, arrays[c], row, 1, false);
        for (uint32_t column = 0; column < info.blocks_across; ++column) {
          Block& block = blocks.emplace_back();
          for (int k = 0; k < 64; ++k) block[k] = rows[0][column][k];
        }
      }
    }
    finish_decompress(f.d);
  });
  for (const Message& m : f.errors.messages) {
    if (m.level < 0) out.warnings.push_back(m);
  }
  return out;
}

// Damaged copies of a file: bytes changed, markers and fill bytes inserted, cut short; each
// changes only the entropy-coded data after the first SOS.
inline std::vector<Bytes> damaged_variants(const Bytes& file, uint32_t seed) {
  size_t data_start = 0;
  for (size_t i = 0; i + 1 < file.size(); ++i) {
    if (file[i] == 0xFF && file[i + 1] == 0xDA) {
      data_start = i + 2 + (file[i + 2] << 8 | file[i + 3]);
      break;
    }
  }
  const size_t data_size = file.size() - 2 - data_start;
  std::mt19937 rng(seed);
  const auto where = [&] { return data_start + rng() % data_size; };
  std::vector<Bytes> out;
  for (int i = 0; i < 6; ++i) {
    Bytes v = file;
    for (int n = 0; n < 1 + i * 3; ++n) v[where()] = static_cast<uint8_t>(rng());
    out.push_back(v);
  }
  for (const Bytes& inserted :
       {Bytes{0xFF, 0xD0}, Bytes{0xFF, 0xD9}, Bytes{0xFF, 0xFF, 0x00}, Bytes{0xFF, 0xC4}}) {
    Bytes v = file;
    v.insert(v.begin() + static_cast<long>(where()), inserted.begin(), inserted.end());
    out.push_back(v);
  }
  for (int i = 0; i < 4; ++i) {
    Bytes v = file;
    v.resize(where());
    out.push_back(v);
  }
  return out;
}

// Reads each file and its damaged variants with the fast path and with the general path,
// expecting the same outcome, and the intact files without warnings. Returns the number of
// bad-code warnings seen, to show that the damage reached the codes.
inline int expect_fast_path_equals_general_path(const std::vector<Bytes>& files, uint32_t seed) {
  int bad_codes = 0;
  for (size_t f = 0; f < files.size(); ++f) {
    std::vector<Bytes> variants = damaged_variants(files[f], seed + static_cast<uint32_t>(f));
    variants.insert(variants.begin(), files[f]);
    for (size_t v = 0; v < variants.size(); ++v) {
      const DecodeOutcome fast = decode_file(variants[v], true);
      const DecodeOutcome general = decode_file(variants[v], false);
      EXPECT_TRUE(fast == general) << "file " << f << " variant " << v;
      if (v == 0) {
        EXPECT_TRUE(fast.warnings.empty()) << "file " << f;
      }
      for (const Message& m : fast.warnings) bad_codes += m.code == msg_warn_huff_bad_code;
    }
  }
  return bad_codes;
}

}  // namespace plorvex::test
