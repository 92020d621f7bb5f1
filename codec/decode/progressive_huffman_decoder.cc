// Progressive Huffman decoding (ITU T.81 G.1.2 and G.2): DC and AC bands, first scans and
// successive-approximation refinements, each scan adding to the whole-image arrays.

#include <algorithm>
#include <bit>

#include "codec/decode/entropy_decoder.h"
#include "codec/decode/fast_bit_reader.h"
#include "codec/decode/huffman_decode_table.h"
#include "codec/decode/huffman_scan_state.h"
#include "codec/decode/nonzero_history.h"
#include "codec/decode/progression_rules.h"

namespace plorvex {

namespace {

class ProgressiveHuffmanDecoder final : public EntropyDecoder {
 public:
  void start_pass(Decompressor& d) override;
  bool decode_mcu(Decompressor& d, CoefBlock** blocks) override;
  void decode_mcu_row(Decompressor& d, CoefBlock* first, uint32_t count) override;
  // Every MCU decoder does nothing once the data has ended (DC refinement reads zero bits,
  // which change nothing), so an exhausted scan can be accounted for at once.
  bool skip_remaining_mcus(Decompressor& d, uint64_t remaining) override {
    return scan.skip_exhausted_mcus(d, remaining);
  }
  uint32_t side_bytes_per_block() const override { return sizeof(uint64_t); }

  HuffmanScanState scan;
  DerivedTable* tables[4] = {};  // by table number; a scan uses only one class
  DerivedTable* ac_table = nullptr;
  NonzeroHistory history;

 private:
  using McuDecoder = void (ProgressiveHuffmanDecoder::*)(Decompressor&, CoefBlock**);
  void decode_dc_first(Decompressor& d, CoefBlock** blocks);
  void decode_dc_refine(Decompressor& d, CoefBlock** blocks);
  void decode_ac_first(Decompressor& d, CoefBlock** blocks);
  void decode_ac_refine(Decompressor& d, CoefBlock** blocks);
  // The fast block decoders, and the row loop around one of them (inlined into it, so that
  // the reader stays in registers across the row).
  using FastBlockDecoder = bool (ProgressiveHuffmanDecoder::*)(FastBitReader&, CoefBlock&, uint64_t&);
  bool dc_first_fast(FastBitReader& bits, CoefBlock& block, uint64_t& history_mask);
  bool dc_refine_fast(FastBitReader& bits, CoefBlock& block, uint64_t& history_mask);
  bool ac_first_fast(FastBitReader& bits, CoefBlock& block, uint64_t& history_mask);
  template <class BitScans>
  bool ac_refine_fast(FastBitReader& bits, CoefBlock& block, uint64_t& history_mask);
  using RowDecoder = void (ProgressiveHuffmanDecoder::*)(Decompressor&, CoefBlock*, uint32_t);
  template <FastBlockDecoder fast_block>
  void decode_row_fast(Decompressor& d, CoefBlock* first, uint32_t count);
  bool read_refinement_symbol(Decompressor& d, int32_t p1, int32_t m1, int& r, int32_t& value);
  void apply_correction(Decompressor& d, int16_t& coef, int32_t p1, int32_t m1);

  McuDecoder decode = nullptr;
  // Single-component scans with the fast path allowed; none otherwise.
  RowDecoder fast_row = nullptr;
  // The scan's parameters, at hand for the fast block decoders.
  int Ss = 0;
  int Se = 0;
  int Al = 0;
  uint64_t band = 0;  // zigzag positions Ss..Se
  const DerivedTable* dc_table = nullptr;
  // The non-zero history of the block that an AC scan's MCU decoder is given.
  uint64_t* block_history = nullptr;
  // An AC refinement scan's view of the combined table, one entry per fast_ac entry: for a
  // code of at most lookahead_bits bits whose symbol is a ZRL or a new coefficient with its
  // sign bit among the looked-at bits, the bits used in bits 0-7, the run in bits 8-15, the
  // general path's steps row (code_and_value_row) in bits 16-31 and the coefficient (the
  // sign times 2^Al, 0 for a ZRL) in bits 32-47. Every other entry is 0 and decoded as a
  // symbol of the combined table: end-of-band runs, longer codes, sizes above 1.
  uint64_t refinement_entries[1 << fast_ac_bits] = {};
  void prepare_refinement_entries();
};

void ProgressiveHuffmanDecoder::start_pass(Decompressor& d) {
  check_progressive_parameters(d);
  update_progression_status(d);
  const bool dc_scan = d.Ss == 0;
  if (dc_scan) {
    decode = d.Ah == 0 ? &ProgressiveHuffmanDecoder::decode_dc_first
                       : &ProgressiveHuffmanDecoder::decode_dc_refine;
    fast_row = d.Ah == 0
                   ? &ProgressiveHuffmanDecoder::decode_row_fast<&ProgressiveHuffmanDecoder::dc_first_fast>
                   : &ProgressiveHuffmanDecoder::decode_row_fast<&ProgressiveHuffmanDecoder::dc_refine_fast>;
    if (d.Ah == 0) {
      for (int32_t ci = 0; ci < d.layout.scan_component_count; ++ci) {
        make_derived_table(d, HuffClass::dc, d.layout.scan_components[ci]->dc_table_no, tables);
      }
      dc_table = tables[d.layout.scan_components[0]->dc_table_no];
    }
  } else {
    decode = d.Ah == 0 ? &ProgressiveHuffmanDecoder::decode_ac_first
                       : &ProgressiveHuffmanDecoder::decode_ac_refine;
    fast_row = d.Ah == 0
                   ? &ProgressiveHuffmanDecoder::decode_row_fast<&ProgressiveHuffmanDecoder::ac_first_fast>
                   : &ProgressiveHuffmanDecoder::decode_row_fast<
                         &ProgressiveHuffmanDecoder::ac_refine_fast<PortableBitScans>>;
#ifdef PLORVEX_BIT_SCANS_BMI2
    if (d.Ah != 0 && has_fast_bit_deposit()) {
      fast_row = &ProgressiveHuffmanDecoder::decode_row_fast<
          &ProgressiveHuffmanDecoder::ac_refine_fast<Bmi2BitScans>>;
    }
#endif
    ac_table = make_derived_table(d, HuffClass::ac, d.layout.scan_components[0]->ac_table_no, tables);
  }
  if (!d.params.huffman_fast_path || d.layout.scan_component_count != 1) fast_row = nullptr;
  if (d.layout.scan_component_count == 1) history.prepare(d, *d.layout.scan_components[0]);
  Ss = d.Ss;
  Se = d.Se;
  Al = d.Al;
  band = positions_from(Ss) & ~positions_from(Se + 1);
  if (fast_row != nullptr && !dc_scan && d.Ah != 0) prepare_refinement_entries();
  scan.start(d);
}

void ProgressiveHuffmanDecoder::prepare_refinement_entries() {
  for (int i = 0; i < (1 << fast_ac_bits); ++i) {
    const int32_t combined = ac_table->fast_ac[i];
    const int used = combined & fast_ac_used_mask;
    const int rs = (combined >> 8) & 0xFF;
    const int r = rs >> 4;
    const int size = rs & 15;
    uint64_t entry = 0;
    if (used != 0 && (combined & fast_ac_value_missing) == 0 && (size == 1 || rs == 0xF0)) {
      const int32_t coefficient = size == 1 ? (combined >> 16) * (1 << Al) : 0;
      entry = static_cast<uint64_t>(used) | static_cast<uint64_t>(r) << 8 |
              static_cast<uint64_t>(code_and_value_row(used - size, size)) << 16 |
              static_cast<uint64_t>(static_cast<uint16_t>(coefficient)) << 32;
    }
    refinement_entries[i] = entry;
  }
}

bool ProgressiveHuffmanDecoder::decode_mcu(Decompressor& d, CoefBlock** blocks) {
  scan.restart_if_due(d);
  if (d.layout.scan_component_count == 1) block_history = &history.current(d);
  (this->*decode)(d, blocks);
  --scan.restarts_left;
  return true;
}

// G.1.2.1: DC differences, point-transformed by Al.
void ProgressiveHuffmanDecoder::decode_dc_first(Decompressor& d, CoefBlock** blocks) {
  if (scan.bits.out_of_data) return;
  for (int32_t b = 0; b < d.layout.mcu_total_blocks; ++b) {
    const int32_t ci = d.layout.mcu_block_owner[b];
    const DerivedTable& t = *tables[d.layout.scan_components[ci]->dc_table_no];
    const int s = decode_symbol(d, scan.bits, t);
    const int32_t diff = s != 0 ? extend(get_bits(d, scan.bits, s), s) : 0;
    // Wraps instead of overflowing on corrupt data; only the low 16 bits are stored.
    scan.last_dc[ci] =
        static_cast<int32_t>(static_cast<uint32_t>(scan.last_dc[ci]) + static_cast<uint32_t>(diff));
    (*blocks[b])[0] = static_cast<int16_t>(static_cast<uint32_t>(scan.last_dc[ci]) << d.Al);
  }
}

// G.1.2.1: one more bit of each DC coefficient. Zero bits after a premature end change
// nothing, so this keeps reading while out of data.
void ProgressiveHuffmanDecoder::decode_dc_refine(Decompressor& d, CoefBlock** blocks) {
  const auto p1 = static_cast<int16_t>(1 << d.Al);
  for (int32_t b = 0; b < d.layout.mcu_total_blocks; ++b) {
    if (get_bit(d, scan.bits) != 0) (*blocks[b])[0] = static_cast<int16_t>((*blocks[b])[0] | p1);
  }
}

// G.1.2.2: the first scan of a band of one component, with end-of-band runs.
void ProgressiveHuffmanDecoder::decode_ac_first(Decompressor& d, CoefBlock** blocks) {
  if (scan.bits.out_of_data) return;
  if (scan.eob_run > 0) {
    --scan.eob_run;
    return;
  }
  CoefBlock& block = *blocks[0];
  uint64_t& nonzero = *block_history;
  for (int k = d.Ss; k <= d.Se; ++k) {
    const int rs = decode_symbol(d, scan.bits, *ac_table);
    const int r = rs >> 4;
    const int s = rs & 15;
    if (s != 0) {
      k += r;  // at most 78: the guard entries of natural_order keep it inside the block
      const int32_t value = extend(get_bits(d, scan.bits, s), s);
      // Corrupt data may shift a value out of the 16 bits, leaving zero.
      const auto stored = static_cast<int16_t>(static_cast<uint32_t>(value) << d.Al);
      block[natural_order[k]] = stored;
      nonzero = stored != 0 ? nonzero | history_bit(k) : nonzero & ~history_bit(k);
    } else if (r == 15) {
      k += 15;
    } else {
      scan.eob_run = 1u << r;
      if (r != 0) scan.eob_run += static_cast<uint32_t>(get_bits(d, scan.bits, r));
      --scan.eob_run;  // this block is the first of the run
      break;
    }
  }
}

// A correction bit adds one bit of precision to a coefficient that is already non-zero.
void ProgressiveHuffmanDecoder::apply_correction(Decompressor& d, int16_t& coef, int32_t p1, int32_t m1) {
  if (get_bit(d, scan.bits) != 0 && (coef & p1) == 0)
    coef = static_cast<int16_t>(coef + (coef >= 0 ? p1 : m1));
}

// One symbol of a refinement scan: false when it starts an end-of-band run (eob_run is
// then set); otherwise r zero-history positions to pass and the new coefficient's value,
// or 0 for none (ZRL, sixteen zero positions).
inline bool ProgressiveHuffmanDecoder::read_refinement_symbol(Decompressor& d, int32_t p1, int32_t m1, int& r,
                                                              int32_t& value) {
  const int rs = decode_symbol(d, scan.bits, *ac_table);
  r = rs >> 4;
  const int s = rs & 15;
  value = 0;
  if (s != 0) {
    if (s != 1) warn(d, msg_warn_huff_bad_code);
    value = get_bit(d, scan.bits) != 0 ? p1 : m1;
  } else if (r != 15) {
    scan.eob_run = 1u << r;
    if (r != 0) scan.eob_run += static_cast<uint32_t>(get_bits(d, scan.bits, r));
    return false;
  }
  return true;
}

// G.1.2.3: refinement of a band. New coefficients (magnitude 1 at bit Al) are placed after r
// zero-history positions; every already non-zero coefficient passed gets a correction bit.
void ProgressiveHuffmanDecoder::decode_ac_refine(Decompressor& d, CoefBlock** blocks) {
  if (scan.bits.out_of_data) return;
  CoefBlock& block = *blocks[0];
  uint64_t& nonzero = *block_history;
  const int32_t p1 = 1 << d.Al;
  const int32_t m1 = -1 * (1 << d.Al);
  int k = d.Ss;
  if (scan.eob_run == 0) {
    for (; k <= d.Se; ++k) {
      int r;
      int32_t value;
      if (!read_refinement_symbol(d, p1, m1, r, value)) break;
      for (; k <= d.Se; ++k) {
        int16_t& coef = block[natural_order[k]];
        if (coef != 0) {
          apply_correction(d, coef, p1, m1);
        } else if (--r < 0) {
          break;
        }
      }
      // k is at most Se + 1 <= 64 here, still inside the block through natural_order.
      if (value != 0) {
        block[natural_order[k]] = static_cast<int16_t>(value);
        nonzero |= history_bit(k);
      }
    }
  }
  if (scan.eob_run > 0) {
    for (; k <= d.Se; ++k) {
      int16_t& coef = block[natural_order[k]];
      if (coef != 0) apply_correction(d, coef, p1, m1);
    }
    --scan.eob_run;
  }
}

// --- Fast paths ------------------------------------------------------------------------
//
// The block decoders below decode one block of a single-component scan with the bit reader
// in locals (FastBitReader) and the same results as the general path's MCU decoders. On
// anything unusual (a marker, the window's end, a bad code, a refinement size other than 1)
// one gives up, and the general path decodes the block again from the reader state at the
// block's start. A fast block decoder therefore changes the scan state only when it
// succeeds; the coefficients it stored before giving up are stored again with the same
// values by the general path.

[[gnu::always_inline]] inline bool ProgressiveHuffmanDecoder::dc_first_fast(FastBitReader& bits,
                                                                            CoefBlock& block, uint64_t&) {
  int32_t diff;
  if (!bits.ensure_32() || !bits.decode_dc(*dc_table, diff)) return false;
  scan.last_dc[0] =
      static_cast<int32_t>(static_cast<uint32_t>(scan.last_dc[0]) + static_cast<uint32_t>(diff));
  block[0] = static_cast<int16_t>(static_cast<uint32_t>(scan.last_dc[0]) << Al);
  return true;
}

[[gnu::always_inline]] inline bool ProgressiveHuffmanDecoder::dc_refine_fast(FastBitReader& bits,
                                                                             CoefBlock& block, uint64_t&) {
  int32_t bit;
  if (!bits.ensure_32() || !bits.get_bits(1, bit)) return false;
  block[0] = static_cast<int16_t>(block[0] | bit << Al);
  return true;
}

[[gnu::always_inline]] inline bool ProgressiveHuffmanDecoder::ac_first_fast(FastBitReader& bits,
                                                                            CoefBlock& block,
                                                                            uint64_t& history_mask) {
  if (scan.eob_run > 0) {
    --scan.eob_run;
    return true;
  }
  uint64_t nonzero = history_mask;
  for (int k = Ss; k <= Se; ++k) {
    int rs;
    int32_t value;
    if (!bits.ensure_32() || !bits.decode_ac(*ac_table, rs, value)) return false;
    const int r = rs >> 4;
    if ((rs & 15) != 0) {
      k += r;  // at most 78: the guard entries of natural_order keep it inside the block
      const auto stored = static_cast<int16_t>(static_cast<uint32_t>(value) << Al);
      block[natural_order[k]] = stored;
      nonzero = stored != 0 ? nonzero | history_bit(k) : nonzero & ~history_bit(k);
    } else if (r == 15) {
      k += 15;
    } else {
      int32_t extra = 0;
      if (r != 0 && !bits.get_bits(r, extra)) return false;
      scan.eob_run = (1u << r) + static_cast<uint32_t>(extra) - 1;  // this block is the first
      break;
    }
  }
  history_mask = nonzero;
  return true;
}

// The correction bits of the non-zero coefficients at the given zigzag positions, which the
// general path reads one at a time in position order, taken as runs.
template <class BitScans>
[[gnu::always_inline]] inline bool apply_corrections(FastBitReader& bits, CoefBlock& block,
                                                     uint64_t positions, int32_t p1, int32_t m1) {
  while (positions != 0) {
    const int n = std::min(BitScans::count(positions), FastBitReader::max_one_by_one);
    uint32_t run;
    if (!bits.get_bits_one_by_one(n, run)) return false;
    // Without a branch on the bit, which is as unpredictable as the data: each coefficient
    // passed is stored again, changed only when its bit is set and it lacks bit Al.
    for (int i = n - 1; i >= 0; --i, positions &= positions - 1) {
      int16_t& coef = block[natural_order[std::countr_zero(positions)]];
      const int32_t c = coef;
      const int32_t apply = -static_cast<int32_t>(((run >> i) & 1) & static_cast<uint32_t>((c & p1) == 0));
      coef = static_cast<int16_t>(c + (apply & (c >= 0 ? p1 : m1)));
    }
  }
  return true;
}

// The new coefficients stored so far zeroed again, for a block decoder that gives up: the
// general path must see their positions as zero history.
inline bool give_up(CoefBlock& block, uint64_t added) {
  for (; added != 0; added &= added - 1) block[natural_order[std::countr_zero(added)]] = 0;
  return false;
}

// Driven by the block's non-zero history, as masks of the band positions not yet passed:
// the zero-history position where a run ends is a bit scan of one, and the non-zero
// coefficients passed on the way, taken from the other, get their correction bits
// together. Corrections applied before giving up are applied again by the general path
// with no effect (a coefficient that has the bit keeps it); new coefficients are undone.
// A run that ends past the band (corrupt data) is left to the general path.
template <class BitScans>
[[gnu::always_inline]] inline bool ProgressiveHuffmanDecoder::ac_refine_fast(FastBitReader& bits,
                                                                             CoefBlock& block,
                                                                             uint64_t& history_mask) {
  const uint64_t history = history_mask;
  uint32_t eob_run = scan.eob_run;
  const int32_t p1 = 1 << Al;
  const int32_t m1 = -1 * (1 << Al);
  uint64_t nonzero_ahead = history & band;
  uint64_t zero_ahead = ~history & band;
  uint64_t added = 0;  // the new coefficients' positions
  if (eob_run == 0) {
    while ((nonzero_ahead | zero_ahead) != 0) {
      if (!bits.ensure_32()) return give_up(block, added);
      int r;
      int32_t coefficient;
      const uint64_t entry = refinement_entries[bits.peek(fast_ac_bits)];
      if (entry != 0) [[likely]] {
        if (!bits.use_code_and_value_row(static_cast<int>(entry & 0xFF),
                                         static_cast<int>((entry >> 16) & 0xFFFF))) {
          return give_up(block, added);
        }
        r = static_cast<int>((entry >> 8) & 0xFF);
        coefficient = static_cast<int16_t>(entry >> 32);
      } else {
        int rs;
        int32_t value;
        if (!bits.decode_ac(*ac_table, rs, value)) return give_up(block, added);
        r = rs >> 4;
        const int s = rs & 15;
        if (s > 1) return give_up(block, added);  // the general path warns
        if (s == 0 && r != 15) {
          int32_t extra = 0;
          if (r != 0 && !bits.get_bits(r, extra)) return give_up(block, added);
          eob_run = (1u << r) + static_cast<uint32_t>(extra);
          break;
        }
        coefficient = value * p1;
      }
      // The run ends at the (r + 1)-th zero-history position ahead.
      const uint64_t zero = BitScans::set_bit(zero_ahead, r);
      if (zero == 0) return give_up(block, added);
      if (!apply_corrections<BitScans>(bits, block, nonzero_ahead & (zero - 1), p1, m1)) {
        return give_up(block, added);
      }
      const uint64_t passed = zero ^ (zero - 1);  // the zero position and those below it
      nonzero_ahead &= ~passed;
      zero_ahead &= ~passed;
      // The sign bit times 2^Al; 0 for a ZRL, whose position stays zero.
      block[natural_order[std::countr_zero(zero)]] = static_cast<int16_t>(coefficient);
      added |= coefficient != 0 ? zero : 0;
    }
  }
  if (eob_run > 0) {
    if (!apply_corrections<BitScans>(bits, block, nonzero_ahead, p1, m1)) return give_up(block, added);
    --eob_run;
  }
  scan.eob_run = eob_run;
  history_mask = history | added;
  return true;
}

void ProgressiveHuffmanDecoder::decode_mcu_row(Decompressor& d, CoefBlock* first, uint32_t count) {
  if (fast_row == nullptr) {
    EntropyDecoder::decode_mcu_row(d, first, count);
  } else {
    (this->*fast_row)(d, first, count);
  }
}

template <ProgressiveHuffmanDecoder::FastBlockDecoder fast_block>
void ProgressiveHuffmanDecoder::decode_row_fast(Decompressor& d, CoefBlock* first, uint32_t count) {
  uint64_t* masks = &history.current(d);
  uint32_t i = 0;
  while (i < count) {
    scan.restart_if_due(d);
    // The MCUs up to the next restart boundary share one fast reader.
    uint32_t end = count;
    if (d.restart_interval != 0 && static_cast<uint32_t>(scan.restarts_left) < count - i) {
      end = i + static_cast<uint32_t>(scan.restarts_left);
    }
    FastBitReader bits(scan.bits, *d.source);
    for (; i < end; ++i) {
      if (d.pending_marker == 0 && !scan.bits.out_of_data) {
        FastBitReader at_start = bits;
        if ((this->*fast_block)(bits, first[i], masks[i])) {
          --scan.restarts_left;
          continue;
        }
        at_start.commit(scan.bits, *d.source);
      } else {
        bits.commit(scan.bits, *d.source);
      }
      CoefBlock* block = first + i;
      block_history = masks + i;
      (this->*decode)(d, &block);
      --scan.restarts_left;
      bits = FastBitReader(scan.bits, *d.source);
    }
    bits.commit(scan.bits, *d.source);
  }
}

}  // namespace

EntropyDecoder* create_progressive_huffman_decoder(Decompressor& d) {
  auto* decoder = pool_new<ProgressiveHuffmanDecoder>(d, pool_image);
  d.coef_status = pool_array<int32_t[64]>(d, pool_image, static_cast<size_t>(d.component_count));
  for (int32_t c = 0; c < d.component_count; ++c) {
    for (int32_t& status : d.coef_status[c]) status = -1;
  }
  return decoder;
}

}  // namespace plorvex
