// Sequential Huffman decoding of whole blocks (ITU T.81 F.2.2) for SOF0 and SOF1 files.

#include "codec/decode/entropy_decoder.h"
#include "codec/decode/fast_bit_reader.h"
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

// Stores an AC symbol's value at position k of the zigzag order (after its run) and moves k
// past it; false at the end of the block.
[[gnu::always_inline]] inline bool place_ac(CoefBlock& block, int& k, int rs, int32_t value) {
  const int r = rs >> 4;
  if ((rs & 15) != 0) {
    k += r;  // at most 78: the guard entries of natural_order keep it inside the block
    block[natural_order[k]] = static_cast<int16_t>(value);
    ++k;
    return true;
  }
  if (r != 15) return false;
  k += 16;
  return true;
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
  for (int32_t ci = 0; ci < d.layout.scan_component_count; ++ci) {
    const ComponentInfo& c = *d.layout.scan_components[ci];
    make_derived_table(d, HuffClass::dc, c.dc_table_no, dc_tables);
    make_derived_table(d, HuffClass::ac, c.ac_table_no, ac_tables);
  }
  for (int32_t b = 0; b < d.layout.mcu_total_blocks; ++b) {
    const ComponentInfo& c = *d.layout.scan_components[d.layout.mcu_block_owner[b]];
    block_dc_table[b] = dc_tables[c.dc_table_no];
    block_ac_table[b] = ac_tables[c.ac_table_no];
  }
  scan.start(d);
}

bool SequentialHuffmanDecoder::decode_mcu(Decompressor& d, CoefBlock** blocks) {
  scan.restart_if_due(d);
  if (!scan.bits.out_of_data) {
    const bool fast =
        d.params.huffman_fast_path && d.pending_marker == 0 &&
        d.source->bytes_left >= fast_path_bytes_per_block * static_cast<size_t>(d.layout.mcu_total_blocks);
    if (!fast || !decode_mcu_fast(d, blocks)) decode_mcu_general(d, blocks);
  }
  --scan.restarts_left;
  return true;
}

void SequentialHuffmanDecoder::decode_mcu_general(Decompressor& d, CoefBlock** blocks) {
  for (int32_t b = 0; b < d.layout.mcu_total_blocks; ++b) {
    CoefBlock& block = *blocks[b];
    const int s = decode_symbol(d, scan.bits, *block_dc_table[b]);
    const int32_t diff = s != 0 ? extend(get_bits(d, scan.bits, s), s) : 0;
    int32_t& predictor = scan.last_dc[d.layout.mcu_block_owner[b]];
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

// The general path with the bit reader in locals (FastBitReader). Its results equal the
// general path's exactly, including the bytes taken from the source; on anything unusual it
// gives up without changing any state, and the general path decodes the MCU again.
bool SequentialHuffmanDecoder::decode_mcu_fast(Decompressor& d, CoefBlock** blocks) {
  FastBitReader bits(scan.bits, *d.source);
  int32_t dc[max_scan_components] = {scan.last_dc[0], scan.last_dc[1], scan.last_dc[2], scan.last_dc[3]};

  for (int32_t b = 0; b < d.layout.mcu_total_blocks; ++b) {
    CoefBlock& block = *blocks[b];
    int32_t diff;
    if (!bits.ensure_32() || !bits.decode_dc(*block_dc_table[b], diff)) return false;
    int32_t& predictor = dc[d.layout.mcu_block_owner[b]];
    predictor = add_dc(predictor, diff);
    block[0] = static_cast<int16_t>(predictor);

    // Three symbols per top-up: after it at least 56 bits are held, and a symbol of the
    // combined table uses at most fast_ac_bits, so the next two find the 32 bits each needs
    // without a refill unless one before them was long (ensure_32 then refills).
    const DerivedTable& ac = *block_ac_table[b];
    int k = 1;
    while (k < coefficients_per_block) {
      int rs;
      int32_t value;
      if (!bits.top_up_and_decode_ac(ac, rs, value)) return false;
      if (!place_ac(block, k, rs, value) || k >= coefficients_per_block) break;
      if (!bits.ensure_32() || !bits.decode_ac(ac, rs, value)) return false;
      if (!place_ac(block, k, rs, value) || k >= coefficients_per_block) break;
      if (!bits.ensure_32() || !bits.decode_ac(ac, rs, value)) return false;
      if (!place_ac(block, k, rs, value)) break;
    }
  }

  bits.commit(scan.bits, *d.source);
  for (int i = 0; i < max_scan_components; ++i) scan.last_dc[i] = dc[i];
  return true;
}

}  // namespace

EntropyDecoder* create_sequential_huffman_decoder(Decompressor& d) {
  install_standard_huffman_tables(d);
  return pool_new<SequentialHuffmanDecoder>(d, pool_image);
}

}  // namespace plorvex
