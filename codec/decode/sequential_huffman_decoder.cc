// Sequential Huffman decoding of whole blocks (ITU T.81 F.2.2) for SOF0 and SOF1 files.

#include <bit>
#include <cstring>

#include "codec/decode/entropy_decoder.h"
#include "codec/decode/huffman_decode_table.h"
#include "codec/decode/huffman_scan_state.h"
#include "codec/decode/source_manager.h"

namespace plorvex {

namespace {

// Worst case of source bytes one block can use (63 codes of 16 bits with 15 value bits, a DC
// code and value, every byte stuffed) plus the read-ahead of a refill.
constexpr size_t fast_path_bytes_per_block = 512;

inline int32_t add_dc(int32_t predictor, int32_t diff) {
  // Wraps instead of overflowing on corrupt data; only the low 16 bits are ever stored.
  return static_cast<int32_t>(static_cast<uint32_t>(predictor) + static_cast<uint32_t>(diff));
}

class SequentialHuffmanDecoder final : public EntropyDecoder {
 public:
  void start_pass(Decompressor& d) override;
  bool decode_mcu(Decompressor& d, CoefBlock** blocks) override;
  bool skip_remaining_mcus(Decompressor& d, uint64_t remaining) override {
    return scan.skip_exhausted_mcus(d, remaining);
  }

  HuffmanScanState scan;
  DerivedTable* dc_tables[4] = {};
  DerivedTable* ac_tables[4] = {};
  DerivedTable* block_dc_table[max_blocks_per_mcu] = {};
  DerivedTable* block_ac_table[max_blocks_per_mcu] = {};

 private:
  void decode_mcu_general(Decompressor& d, CoefBlock** blocks);
  bool decode_mcu_fast(Decompressor& d, CoefBlock** blocks);
};

void SequentialHuffmanDecoder::start_pass(Decompressor& d) {
  if (d.Ss != 0 || d.Se != 63 || d.Ah != 0 || d.Al != 0) warn(d, msg_warn_not_sequential);
  for (int32_t ci = 0; ci < d.scan_component_count; ++ci) {
    const ComponentInfo& c = *d.scan_components[ci];
    make_derived_table(d, HuffClass::dc, c.dc_table_no, dc_tables);
    make_derived_table(d, HuffClass::ac, c.ac_table_no, ac_tables);
  }
  for (int32_t b = 0; b < d.mcu_total_blocks; ++b) {
    const ComponentInfo& c = *d.scan_components[d.mcu_block_owner[b]];
    block_dc_table[b] = dc_tables[c.dc_table_no];
    block_ac_table[b] = ac_tables[c.ac_table_no];
  }
  scan.start(d);
}

bool SequentialHuffmanDecoder::decode_mcu(Decompressor& d, CoefBlock** blocks) {
  scan.restart_if_due(d);
  if (!scan.bits.out_of_data) {
    const bool fast =
        d.huffman_fast_path && d.pending_marker == 0 &&
        d.source->bytes_left >= fast_path_bytes_per_block * static_cast<size_t>(d.mcu_total_blocks);
    if (!fast || !decode_mcu_fast(d, blocks)) decode_mcu_general(d, blocks);
  }
  --scan.restarts_left;
  return true;
}

void SequentialHuffmanDecoder::decode_mcu_general(Decompressor& d, CoefBlock** blocks) {
  for (int32_t b = 0; b < d.mcu_total_blocks; ++b) {
    CoefBlock& block = *blocks[b];
    const int s = decode_symbol(d, scan.bits, *block_dc_table[b]);
    const int32_t diff = s != 0 ? extend(get_bits(d, scan.bits, s), s) : 0;
    int32_t& predictor = scan.last_dc[d.mcu_block_owner[b]];
    predictor = add_dc(predictor, diff);
    block[0] = static_cast<int16_t>(predictor);

    const DerivedTable& ac = *block_ac_table[b];
    for (int k = 1; k < coefficients_per_block; ++k) {
      const int rs = decode_symbol(d, scan.bits, ac);
      const int r = rs >> 4;
      const int size = rs & 15;
      if (size != 0) {
        k += r;  // at most 78: the guard entries of natural_order keep it inside the block
        block[natural_order[k]] = static_cast<int16_t>(extend(get_bits(d, scan.bits, size), size));
      } else {
        if (r != 15) break;
        k += 15;
      }
    }
  }
}

// Eight input bytes as one big-endian number: one load and a byte swap on little-endian
// machines (the compiler does not merge a byte-by-byte loop).
inline uint64_t load_big_endian(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  return v;
}

// True when one of the eight bytes is 0xFF (a zero byte of ~w).
inline bool has_ff_byte(uint64_t w) { return ((~w - 0x0101010101010101u) & w & 0x8080808080808080u) != 0; }

// The general path with the bit reader in locals and a 64-bit accumulator refilled up to
// eight bytes at a time straight from the window.
//
// Results must equal the general path's exactly, including the bytes taken from the source:
// after the scan the marker reader counts what is left before the next marker. So beside
// `count` (the bits held here) the loop keeps `general`, the bits the general path would
// hold at the same point: that one refills only when it lacks bits, to at least 25. At the
// end the bytes read ahead beyond it are handed back to the window.
//
// On anything unusual (a 0xFF not followed by 0x00, the window's end, a bad code) it gives up
// without changing any state, and the general path decodes the MCU again from the start,
// writing the same values and emitting the warnings.
bool SequentialHuffmanDecoder::decode_mcu_fast(Decompressor& d, CoefBlock** blocks) {
  SourceManager& source = *d.source;
  const uint8_t* const start = source.next_byte;
  const uint8_t* p = start;
  const uint8_t* const end = p + source.bytes_left;
  uint64_t acc = scan.bits.bit_buffer;
  int count = scan.bits.bit_count;
  int general = scan.bits.bit_count;
  int32_t dc[max_scan_components] = {scan.last_dc[0], scan.last_dc[1], scan.last_dc[2], scan.last_dc[3]};

  // Tops the accumulator up to at least 57 bits; called with fewer than 32.
  const auto refill = [&]() -> bool {
    if (end - p >= 8) {
      const uint64_t w = load_big_endian(p);
      if (!has_ff_byte(w)) {
        const int take = (63 - count) >> 3;
        acc = (acc << (8 * take)) | (w >> (64 - 8 * take));
        p += take;
        count += 8 * take;
        return true;
      }
    }
    while (count <= 56) {
      if (p == end) return false;
      const uint64_t byte = *p;
      if (byte == 0xFF) {
        if (end - p < 2 || p[1] != 0) return false;
        p += 2;
      } else {
        ++p;
      }
      acc = (acc << 8) | byte;
      count += 8;
    }
    return true;
  };
  // The general path's refill when it lacks n bits: bytes while it holds fewer than 25.
  const auto need = [&](int n) -> bool {
    if (general < n) {
      general += ((32 - general) >> 3) << 3;
      if (count < general && !refill()) return false;
    }
    return true;
  };
  const auto take = [&](int n, int32_t& value) -> bool {
    if (!need(n)) return false;
    count -= n;
    general -= n;
    value = static_cast<int32_t>((acc >> count) & ((1u << n) - 1));
    return true;
  };
  const auto decode = [&](const DerivedTable& t, int& symbol) -> bool {
    if (count < 32 && !refill()) return false;
    if (general < lookahead_bits) general += ((32 - general) >> 3) << 3;  // count >= 32 covers it
    const int32_t entry = t.lookahead[(acc >> (count - lookahead_bits)) & 0xFF];
    if (entry != lookahead_miss) {
      count -= entry >> 8;
      general -= entry >> 8;
      symbol = entry & 0xFF;
      return true;
    }
    int32_t code;
    if (!take(lookahead_bits + 1, code)) return false;
    int length = lookahead_bits + 1;
    while (code > t.max_code[length]) {
      int32_t bit;
      if (!take(1, bit)) return false;
      code = (code << 1) | bit;
      ++length;
    }
    if (length > max_code_length) return false;
    symbol = t.source->symbols[(code + t.value_offset[length]) & 0xFF];
    return true;
  };

  for (int32_t b = 0; b < d.mcu_total_blocks; ++b) {
    CoefBlock& block = *blocks[b];
    int s;
    if (!decode(*block_dc_table[b], s)) return false;
    int32_t diff = 0;
    if (s != 0) {
      if (!take(s, diff)) return false;
      diff = extend(diff, s);
    }
    int32_t& predictor = dc[d.mcu_block_owner[b]];
    predictor = add_dc(predictor, diff);
    block[0] = static_cast<int16_t>(predictor);

    const DerivedTable& ac = *block_ac_table[b];
    for (int k = 1; k < coefficients_per_block; ++k) {
      if (count < 32 && !refill()) return false;
      // The general path's lookahead refill; count >= 32 covers it.
      if (general < lookahead_bits) general += ((32 - general) >> 3) << 3;
      const int32_t entry = ac.fast_ac[(acc >> (count - fast_ac_bits)) & ((1 << fast_ac_bits) - 1)];
      const int used = entry & fast_ac_used_mask;
      int rs;
      int32_t value = 0;
      if (used != 0 && (entry & fast_ac_value_missing) == 0) {
        // Code and value bits in one step; the general path reads the value separately.
        rs = (entry >> 8) & 0xFF;
        const int size = rs & 15;
        count -= used;
        general -= used - size;
        if (general < size) {
          general += ((32 - general) >> 3) << 3;
          if (count + size < general && !refill()) return false;
        }
        general -= size;
        value = entry >> 16;
      } else {
        if (used != 0) {
          count -= used;
          general -= used;
          rs = (entry >> 8) & 0xFF;
        } else if (!decode(ac, rs)) {
          return false;
        }
        const int size = rs & 15;
        if (size != 0) {
          if (!take(size, value)) return false;
          value = extend(value, size);
        }
      }
      const int r = rs >> 4;
      if ((rs & 15) != 0) {
        k += r;
        block[natural_order[k]] = static_cast<int16_t>(value);
      } else {
        if (r != 15) break;
        k += 15;
      }
    }
  }

  // Hand back the whole bytes read beyond the general path. Every byte read here was a
  // plain byte or a stuffed pair 0xFF 0x00, so the pairs are recognised from the end.
  for (int extra = (count - general) >> 3; extra > 0; --extra) {
    p -= (p - start >= 2 && p[-1] == 0 && p[-2] == 0xFF) ? 2 : 1;
    acc >>= 8;
  }
  source.next_byte = p;
  source.bytes_left = static_cast<size_t>(end - p);
  scan.bits.bit_buffer = static_cast<uint32_t>(acc);
  scan.bits.bit_count = general;
  for (int i = 0; i < max_scan_components; ++i) scan.last_dc[i] = dc[i];
  return true;
}

}  // namespace

EntropyDecoder* create_sequential_huffman_decoder(Decompressor& d) {
  install_standard_huffman_tables(d);
  return pool_new<SequentialHuffmanDecoder>(d, pool_image);
}

}  // namespace plorvex
