// Arithmetic decoding (ITU T.81 Annex D) of sequential scans (F.2.4) and of progressive
// scans (G.2): the adaptive binary decoder and the context models that choose its bins.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>

#include "codec/common/arithmetic_states.h"
#include "codec/common/arithmetic_statistics.h"
#include "codec/decode/entropy_decoder.h"
#include "codec/decode/marker_reader.h"
#include "codec/decode/nonzero_history.h"
#include "codec/decode/progression_rules.h"
#include "codec/decode/repeating_tail.h"
#include "codec/decode/source_manager.h"

namespace plorvex {

namespace {

// A magnitude category this large cannot come from 16-bit coefficients: the data is corrupt.
constexpr int32_t category_limit = 0x8000;

}  // namespace

#define PLORVEX_ALWAYS_INLINE inline __attribute__((always_inline))

// The registers of T.81 D.2. The context models copy them into a local for each MCU and
// back: the statistics bins are bytes, and a byte store may alias any member of the decoder,
// which would force the registers to memory around every decision.
//
// A is renormalised at the end of each decision, CT counting down with it, while the bytes
// that renormalisation needs are read only at the start of the next decision, when CT has
// gone negative: the data is read exactly as far as T.81's decoder reads it, which decides
// where the scan's data is taken to end.
struct DecoderRegisters {
  int32_t code = 0;            // C: the code bits not yet decided, CT bits below the interval's
  int32_t interval = 0x10000;  // A
  int32_t shift_count = -16;   // CT: below 0 when bytes are due; the first decision reads two
};

// A statistics bin as the decoder keeps it: Qe << 16 | bin byte << 8 | shifts << 1 | MPS,
// so that a decision needs one load for its estimate rather than the bin and then its coding.
using CodedBin = uint32_t;

class ArithmeticDecoder final : public EntropyDecoder, public RepeatableDecoder {
 public:
  explicit ArithmeticDecoder(bool progressive) : progressive_(progressive) {
    for (size_t sv = 0; sv < coded_bins_.size(); ++sv) {
      const BinCoding& coding = bin_codings[sv];
      coded_bins_[sv] = static_cast<CodedBin>(coding.qe) << 16 | static_cast<CodedBin>(sv) << 8 |
                        static_cast<CodedBin>(coding.qe_shifts) << 1 | coding.mps;
    }
  }
  void start_pass(Decompressor& d) override;
  bool decode_mcu(Decompressor& d, CoefBlock** blocks) override;
  bool skip_remaining_mcus(Decompressor& d, uint64_t remaining) override;
  // Progressive files keep each block's non-zero history, for the end of band of a
  // refinement (EOBx) in one bit scan.
  uint32_t side_bytes_per_block() const override { return progressive_ ? sizeof(uint64_t) : 0; }
  void decode_mcu_row(Decompressor& d, CoefBlock* first, uint32_t count) override;

  size_t save_head(uint8_t* out) override;
  size_t save_bins(uint8_t* out) override;
  void restore_state(const uint8_t* head, const uint8_t* bins) override;
  void decode_blocks(Decompressor& d, CoefBlock** blocks) override { (this->*decoder_)(d, blocks); }
  // Only a progressive AC scan's MCU decoder keeps the history of its block.
  uint64_t* block_history() override { return progressive_ && codes_ac_ ? block_history_ : nullptr; }

  DecoderRegisters registers;
  bool corrupt = false;  // the data proved corrupt: the rest of the segment decodes as zeros
  int32_t last_dc[max_scan_components] = {};     // DC value per scan component, modulo 65536
  int32_t dc_context[max_scan_components] = {};  // DC conditioning offset 0, 4, 8, 12 or 16
  int32_t restarts_left = 0;
  uint8_t* dc_stats[arith_table_count] = {};  // dc_stat_bins bins each, by table number
  uint8_t* ac_stats[arith_table_count] = {};  // ac_stat_bins bins each
  // The bins the context models decide in, each a CodedBin: the byte areas above are only
  // reset, for their table checks and allocation.
  CodedBin* dc_bins[arith_table_count] = {};
  CodedBin* ac_bins[arith_table_count] = {};

 private:
  using McuDecoder = void (ArithmeticDecoder::*)(Decompressor&, CoefBlock**);

  template <class F>
  void each_head_field(F field);
  template <class F>
  void each_bin_area(F area);

  int next_byte(Decompressor& d);
  DecoderRegisters read_bytes(Decompressor& d, DecoderRegisters r);
  struct Decision {
    uint32_t lps;  // the less probable symbol was decoded
    int shifts;    // renormalisation shifts of A after it
  };
  Decision decide(Decompressor& d, DecoderRegisters& r, int32_t qe, int qe_shifts);
  int decode(Decompressor& d, DecoderRegisters& r, CodedBin* bin);
  int decode_fixed(Decompressor& d, DecoderRegisters& r);
  void reset_coder(const Decompressor& d);
  void reset_statistics(Decompressor& d);
  void reset_bins(Decompressor& d, CodedBin*& bins, size_t n);
  void enter_error_state(Decompressor& d);
  void process_restart(Decompressor& d);
  bool decode_category(Decompressor& d, DecoderRegisters& r, CodedBin*& st, int32_t& m);
  int32_t decode_magnitude_bits(Decompressor& d, DecoderRegisters& r, CodedBin* st, int32_t m, int sign);
  bool decode_dc_difference(Decompressor& d, DecoderRegisters& r, int32_t ci, int32_t& difference);
  bool decode_ac_value(Decompressor& d, DecoderRegisters& r, CodedBin* bins, CodedBin* categories,
                       int32_t& value);
  bool decode_ac_band(Decompressor& d, DecoderRegisters& r, CoefBlock& block, uint64_t& nonzero, int table,
                      int Ss, int Se, int Al);
  bool decode_refinement(Decompressor& d, DecoderRegisters& r, CoefBlock& block, uint64_t& nonzero);

  void decode_sequential(Decompressor& d, CoefBlock** blocks);
  void decode_dc_first(Decompressor& d, CoefBlock** blocks);
  void decode_dc_refine(Decompressor& d, CoefBlock** blocks);
  void decode_ac_first(Decompressor& d, CoefBlock** blocks);
  void decode_ac_refine(Decompressor& d, CoefBlock** blocks);

  McuDecoder decoder_ = nullptr;
  const bool progressive_;
  NonzeroHistory history_;
  uint64_t* block_history_ = nullptr;  // of the block an AC scan's MCU decoder is given
  bool codes_dc_ = false;              // the scan codes DC values (sequential or a DC first scan)
  bool codes_ac_ = false;              // the scan codes AC values
  int32_t scan_component_count_ = 0;
  int32_t dc_tables_[max_scan_components] = {};  // table numbers of the scan's components
  int32_t ac_tables_[max_scan_components] = {};
  RepeatingTail tail_;                         // the scan's MCUs once its data has ended
  std::array<CodedBin, 256> coded_bins_ = {};  // by bin byte
};

// The next byte of entropy-coded data: 0xFF 0x00 is a data byte 0xFF; any other byte after
// 0xFF is a marker, kept in pending_marker, after which only zero bytes are supplied.
int ArithmeticDecoder::next_byte(Decompressor& d) {
  if (d.pending_marker != 0) return 0;
  SourceManager& source = *d.source;
  auto read = [&]() -> int { return read_source_byte(d, source); };
  int byte = read();
  if (byte != 0xFF) return byte;
  do {
    byte = read();
  } while (byte == 0xFF);
  if (byte == 0) return 0xFF;
  d.pending_marker = byte;
  return 0;
}

// The bytes renormalisation has made due (T.81 D.2.6, Byte_in), one at a time as T.81
// reads them. Out of line and by value, so that the callers keep the registers in
// processor registers.
__attribute__((noinline)) DecoderRegisters ArithmeticDecoder::read_bytes(Decompressor& d,
                                                                         DecoderRegisters r) {
  do {
    r.code = (r.code << 8) | next_byte(d);
    r.shift_count += 8;
  } while (r.shift_count < 0);
  return r;
}

// One binary decision (T.81 D.2, with the conditional exchange) and the renormalisation of A
// after it, inline in the context models and without branches on the symbol, which is too
// often the less probable one for a branch on it to predict well. The selections are made
// with masks, since the compiler turns conditional expressions back into branches.
PLORVEX_ALWAYS_INLINE ArithmeticDecoder::Decision ArithmeticDecoder::decide(Decompressor& d,
                                                                            DecoderRegisters& r, int32_t qe,
                                                                            int qe_shifts) {
  if (r.shift_count < 0) [[unlikely]] {
    // The one byte most renormalisations need, in line when it is plain data; markers,
    // 0xFF bytes, the end of the buffer and the start-up's two bytes take the full path.
    SourceManager& source = *d.source;
    if (r.shift_count >= -8 && source.bytes_left != 0 && *source.next_byte != 0xFF && d.pending_marker == 0) {
      r.code = (r.code << 8) | *source.next_byte++;
      --source.bytes_left;
      r.shift_count += 8;
    } else {
      r = read_bytes(d, r);
    }
  }
  // The lower sub-interval A - Qe belongs to the more probable symbol unless the exchange
  // applies (A - Qe < Qe); C at or above its top means the upper one, Qe, was coded.
  const int32_t lower = r.interval - qe;
  const int32_t boundary = lower << r.shift_count;
  const int32_t upper = (boundary - r.code - 1) >> 31;  // all ones when C >= boundary
  r.code -= boundary & upper;
  // Each decision waits for the A of the one before, so the work after the comparison is
  // kept short: both candidates' renormalisation shifts are ready before it and one is
  // picked by the mask. A is at least 0x8000 and Qe at most 0x5A1D, so A - Qe is at least
  // 0x2000 and needs at most two shifts, found by two comparisons rather than a bit scan.
  const int lower_shifts = static_cast<int>(lower < 0x8000) + static_cast<int>(lower < 0x4000);
  const int shifts = lower_shifts ^ ((lower_shifts ^ qe_shifts) & upper);
  r.interval = (lower ^ ((lower ^ qe) & upper)) << shifts;
  r.shift_count -= shifts;
  return {static_cast<uint32_t>(upper & 1) ^ static_cast<uint32_t>(lower < qe), shifts};
}

// A decision in an adaptive bin: the estimate moves on after a less probable symbol and
// after a more probable one that renormalises (Table D.2); otherwise it stays.
PLORVEX_ALWAYS_INLINE int ArithmeticDecoder::decode(Decompressor& d, DecoderRegisters& r, CodedBin* bin) {
  const CodedBin coded = *bin;
  const Decision decision =
      decide(d, r, static_cast<int32_t>(coded >> 16), static_cast<int>((coded >> 1) & 15));
  // A less probable symbol always renormalises.
  const uint8_t sv = static_cast<uint8_t>(coded >> 8);
  *bin = coded_bins_[bin_successors[sv][decision.lps + static_cast<uint32_t>(decision.shifts != 0)]];
  return static_cast<int>((coded & 1) ^ decision.lps);
}

// A decision at the fixed estimate of one half (sign bits and refinement bits), whose more
// probable symbol is always 0.
PLORVEX_ALWAYS_INLINE int ArithmeticDecoder::decode_fixed(Decompressor& d, DecoderRegisters& r) {
  return static_cast<int>(decide(d, r, fixed_qe, fixed_qe_shifts).lps);
}

// Sets n bins to state 0 with MPS 0, allocating them at first use.
void ArithmeticDecoder::reset_bins(Decompressor& d, CodedBin*& bins, size_t n) {
  if (bins == nullptr) bins = pool_array<CodedBin>(d, pool_image, n);
  std::fill_n(bins, n, coded_bins_[0]);
}

// Zeroes the statistics the scan uses (allocating them at first use) and the DC state.
void ArithmeticDecoder::reset_statistics(Decompressor& d) {
  reset_arithmetic_statistics(d, d.layout.scan_components, d.layout.scan_component_count, codes_dc_,
                              codes_ac_, dc_stats, ac_stats);
  for (int32_t ci = 0; ci < d.layout.scan_component_count; ++ci) {
    const ComponentInfo& component = *d.layout.scan_components[ci];
    if (codes_dc_) reset_bins(d, dc_bins[component.dc_table_no], dc_stat_bins);
    if (codes_ac_) reset_bins(d, ac_bins[component.ac_table_no], ac_stat_bins);
  }
  if (!codes_dc_) return;
  for (int32_t ci = 0; ci < d.layout.scan_component_count; ++ci) {
    last_dc[ci] = 0;
    dc_context[ci] = 0;
  }
}

// Also where a scan's MCUs start anew: the repeats of its tail are looked for in the
// scans whose MCU decoders write their blocks without reading them.
void ArithmeticDecoder::reset_coder(const Decompressor& d) {
  registers = DecoderRegisters{};
  corrupt = false;
  tail_.reset(d.params.arithmetic_tail_fill && (decoder_ == &ArithmeticDecoder::decode_sequential ||
                                                decoder_ == &ArithmeticDecoder::decode_dc_first ||
                                                decoder_ == &ArithmeticDecoder::decode_ac_first));
}

void ArithmeticDecoder::enter_error_state(Decompressor& d) {
  warn(d, msg_warn_arith_bad_code);
  corrupt = true;
}

void ArithmeticDecoder::start_pass(Decompressor& d) {
  if (d.progressive) {
    check_progressive_parameters(d);
    update_progression_status(d);
    if (d.Ss == 0) {
      decoder_ = d.Ah == 0 ? &ArithmeticDecoder::decode_dc_first : &ArithmeticDecoder::decode_dc_refine;
    } else {
      decoder_ = d.Ah == 0 ? &ArithmeticDecoder::decode_ac_first : &ArithmeticDecoder::decode_ac_refine;
    }
    codes_dc_ = d.Ss == 0 && d.Ah == 0;
    codes_ac_ = d.Ss != 0;
    if (codes_ac_) history_.prepare(d, *d.layout.scan_components[0]);  // AC scans have one component
  } else {
    // Se 64 and above passes: only the full-block reading below matters.
    if (d.Ss != 0 || d.Ah != 0 || d.Al != 0 || (d.Se < 64 && d.Se != 63)) warn(d, msg_warn_not_sequential);
    decoder_ = &ArithmeticDecoder::decode_sequential;
    codes_dc_ = true;
    codes_ac_ = true;
  }
  scan_component_count_ = d.layout.scan_component_count;
  for (int32_t ci = 0; ci < d.layout.scan_component_count; ++ci) {
    dc_tables_[ci] = d.layout.scan_components[ci]->dc_table_no;
    ac_tables_[ci] = d.layout.scan_components[ci]->ac_table_no;
  }
  reset_statistics(d);
  reset_coder(d);
  restarts_left = static_cast<int32_t>(d.restart_interval);
}

void ArithmeticDecoder::process_restart(Decompressor& d) {
  d.marker_reader->read_restart_marker(d);
  reset_statistics(d);
  reset_coder(d);  // also leaves the error state
  restarts_left = static_cast<int32_t>(d.restart_interval);
}

bool ArithmeticDecoder::decode_mcu(Decompressor& d, CoefBlock** blocks) {
  if (d.restart_interval != 0) {
    if (restarts_left == 0) process_restart(d);
    --restarts_left;
  }
  if (corrupt && decoder_ != &ArithmeticDecoder::decode_dc_refine) return true;
  if (d.pending_marker != 0 && tail_.active()) {
    tail_.decode_mcu(d, *this, blocks);  // every further byte is zero fill
  } else {
    (this->*decoder_)(d, blocks);
  }
  return true;
}

// A single-component scan's MCUs are its blocks, side by side in the row as their masks are.
void ArithmeticDecoder::decode_mcu_row(Decompressor& d, CoefBlock* first, uint32_t count) {
  if (!codes_ac_ || !progressive_) {
    EntropyDecoder::decode_mcu_row(d, first, count);
    return;
  }
  uint64_t* const masks = &history_.current(d);
  for (uint32_t i = 0; i < count; ++i) {
    CoefBlock* block = first + i;
    block_history_ = masks + i;
    decode_mcu(d, &block);
  }
}

// The head: the registers and the DC predictors and contexts (the error state is never
// on here: decode_mcu does not decode in it). The bins: those of every table the scan's
// components use, in component order. Each part is walked in one order for saving and
// restoring.
template <class F>
void ArithmeticDecoder::each_head_field(F field) {
  field(&registers.code, sizeof registers.code);
  field(&registers.interval, sizeof registers.interval);
  field(&registers.shift_count, sizeof registers.shift_count);
  if (codes_dc_) {
    field(last_dc, sizeof(int32_t) * static_cast<size_t>(scan_component_count_));
    field(dc_context, sizeof(int32_t) * static_cast<size_t>(scan_component_count_));
  }
}

template <class F>
void ArithmeticDecoder::each_bin_area(F area) {
  for (int32_t ci = 0; ci < scan_component_count_; ++ci) {
    if (codes_dc_) area(dc_bins[dc_tables_[ci]], size_t{dc_stat_bins});
    if (codes_ac_) area(ac_bins[ac_tables_[ci]], size_t{ac_stat_bins});
  }
}

size_t ArithmeticDecoder::save_head(uint8_t* out) {
  size_t size = 0;
  each_head_field([&](const void* field, size_t n) {
    std::memcpy(out + size, field, n);
    size += n;
  });
  return size;
}

size_t ArithmeticDecoder::save_bins(uint8_t* out) {
  size_t size = 0;
  each_bin_area([&](const CodedBin* area, size_t n) {
    for (size_t i = 0; i < n; ++i) out[size++] = static_cast<uint8_t>(area[i] >> 8);
  });
  return size;
}

void ArithmeticDecoder::restore_state(const uint8_t* head, const uint8_t* bins) {
  each_head_field([&](void* field, size_t n) {
    std::memcpy(field, head, n);
    head += n;
  });
  each_bin_area([&](CodedBin* area, size_t n) {
    for (size_t i = 0; i < n; ++i) area[i] = coded_bins_[*bins++];
  });
}

// In the error state every MCU decoder but DC refinement leaves its blocks alone until the
// next restart, so the rest of a scan with no restart boundary ahead changes nothing and is
// accounted for at once (twenty corrupt scans over a huge frame took minutes to walk).
bool ArithmeticDecoder::skip_remaining_mcus(Decompressor& d, uint64_t remaining) {
  if (!corrupt || decoder_ == &ArithmeticDecoder::decode_dc_refine) return false;
  if (d.restart_interval == 0) return true;
  // decode_mcu restarts when restarts_left is 0 on entry: none of the remaining MCUs does.
  if (restarts_left < 0 || static_cast<uint64_t>(restarts_left) < remaining) return false;
  restarts_left -= static_cast<int32_t>(remaining);
  return true;
}

// F.2.4.1 and F.2.4.2: the rest of a magnitude category, m doubled for each 1 decided from
// the category bin st on (st is left at the 0). False when the category is one no 16-bit
// coefficient has: the data is corrupt (the error state is entered).
PLORVEX_ALWAYS_INLINE bool ArithmeticDecoder::decode_category(Decompressor& d, DecoderRegisters& r,
                                                              CodedBin*& st, int32_t& m) {
  while (decode(d, r, st) != 0) {
    m <<= 1;
    if (m == category_limit) {
      enter_error_state(d);
      return false;
    }
    ++st;
  }
  return true;
}

// The magnitude bits below m's top bit, from the bins magnitude_bits_offset past the
// category's last bin st, and the sign: the value.
PLORVEX_ALWAYS_INLINE int32_t ArithmeticDecoder::decode_magnitude_bits(Decompressor& d, DecoderRegisters& r,
                                                                       CodedBin* st, int32_t m, int sign) {
  int32_t v = m;
  st += magnitude_bits_offset;
  while ((m >>= 1) != 0) {
    v |= m & -decode(d, r, st);  // no branch on a bit that is as often 0 as 1
  }
  v += 1;
  return sign != 0 ? -v : v;
}

// F.2.4.1: a DC difference in the component's current
// conditioning context. False when the data proved corrupt (the error state is entered).
PLORVEX_ALWAYS_INLINE bool ArithmeticDecoder::decode_dc_difference(Decompressor& d, DecoderRegisters& r,
                                                                   int32_t ci, int32_t& difference) {
  const int32_t t = d.layout.scan_components[ci]->dc_table_no;
  CodedBin* const area = dc_bins[t];
  CodedBin* st = area + dc_context[ci];
  if (decode(d, r, st) == 0) {
    dc_context[ci] = 0;
    difference = 0;
    return true;
  }
  const int sign = decode(d, r, st + 1);
  st += 2 + sign;
  int32_t m = decode(d, r, st);
  if (m != 0) {
    st = area + dc_first_category_bin;
    if (!decode_category(d, r, st, m)) return false;
  }
  // Conditioning of the next difference on this one's magnitude (F.1.4.4.1.2).
  if (m < (1 << d.conditioning.dc_lower[t]) >> 1) {
    dc_context[ci] = 0;
  } else if (m > (1 << d.conditioning.dc_upper[t]) >> 1) {
    dc_context[ci] = 12 + sign * 4;
  } else {
    dc_context[ci] = 4 + sign * 4;
  }
  difference = decode_magnitude_bits(d, r, st, m, sign);
  return true;
}

// F.2.4.2: the sign and magnitude of a non-zero AC coefficient whose bins start at `bins`
// (3 x (k - 1) into the area); `categories` is the area's category bins for its side of Kx.
// False when the data proved corrupt.
PLORVEX_ALWAYS_INLINE bool ArithmeticDecoder::decode_ac_value(Decompressor& d, DecoderRegisters& r,
                                                              CodedBin* bins, CodedBin* categories,
                                                              int32_t& value) {
  const int sign = decode_fixed(d, r);
  CodedBin* st = bins + 2;
  int32_t m = decode(d, r, st);
  if (m != 0 && decode(d, r, st) != 0) {
    m <<= 1;
    st = categories;
    if (!decode_category(d, r, st, m)) return false;
  }
  value = decode_magnitude_bits(d, r, st, m, sign);
  return true;
}

// The AC coefficients Ss to Se of a band (F.2.4.2 for whole blocks, G.2 for a first scan),
// shifted left by Al, each store kept in the block's non-zero history. The bins of
// coefficient k start at 3 x (k - 1), so the loops walk a bin pointer and work out k only
// for the non-zero coefficients. False when the data proved corrupt.
PLORVEX_ALWAYS_INLINE bool ArithmeticDecoder::decode_ac_band(Decompressor& d, DecoderRegisters& r,
                                                             CoefBlock& block, uint64_t& nonzero, int table,
                                                             int Ss, int Se, int Al) {
  CodedBin* const area = ac_bins[table];
  CodedBin* const last = area + 3 * (Se - 1);                          // bins of coefficient Se
  const ptrdiff_t low_end = 3 * (d.conditioning.ac_split[table] - 1);  // bins of Kx
  for (CodedBin* st = area + 3 * (Ss - 1);; st += 3) {
    if (decode(d, r, st) != 0) return true;  // end of band
    while (decode(d, r, st + 1) == 0) {
      if (st == last) {
        enter_error_state(d);
        return false;
      }
      st += 3;
    }
    int32_t value = 0;
    if (!decode_ac_value(d, r, st, area + (st - area <= low_end ? ac_low_category_bin : ac_high_category_bin),
                         value)) {
      return false;
    }
    const auto k = static_cast<int>((st - area) / 3) + 1;
    const auto stored = static_cast<int16_t>(static_cast<uint32_t>(value) << Al);
    block[natural_order[k]] = stored;
    nonzero = stored != 0 ? nonzero | history_bit(k) : nonzero & ~history_bit(k);
    if (st == last) return true;
  }
}

// F.2.4: whole blocks, coefficients 0 to 63, whatever the scan header says.
void ArithmeticDecoder::decode_sequential(Decompressor& d, CoefBlock** blocks) {
  DecoderRegisters r = registers;
  for (int32_t b = 0; b < d.layout.mcu_total_blocks; ++b) {
    CoefBlock& block = *blocks[b];
    const int32_t ci = d.layout.mcu_block_owner[b];
    const ComponentInfo& component = *d.layout.scan_components[ci];
    int32_t difference = 0;
    if (!decode_dc_difference(d, r, ci, difference)) break;
    last_dc[ci] = (last_dc[ci] + difference) & 0xFFFF;
    block[0] = static_cast<int16_t>(last_dc[ci]);

    uint64_t unused_history = 0;
    if (!decode_ac_band(d, r, block, unused_history, component.ac_table_no, 1, 63, 0)) break;
  }
  registers = r;
}

// G.2: DC differences of the point-transformed values.
void ArithmeticDecoder::decode_dc_first(Decompressor& d, CoefBlock** blocks) {
  DecoderRegisters r = registers;
  for (int32_t b = 0; b < d.layout.mcu_total_blocks; ++b) {
    const int32_t ci = d.layout.mcu_block_owner[b];
    int32_t difference = 0;
    if (!decode_dc_difference(d, r, ci, difference)) break;
    last_dc[ci] = (last_dc[ci] + difference) & 0xFFFF;
    (*blocks[b])[0] = static_cast<int16_t>(static_cast<uint32_t>(last_dc[ci]) << d.Al);
  }
  registers = r;
}

// G.2: one more bit of each DC coefficient, coded at the fixed half probability.
void ArithmeticDecoder::decode_dc_refine(Decompressor& d, CoefBlock** blocks) {
  DecoderRegisters r = registers;
  const auto p1 = static_cast<int16_t>(1 << d.Al);
  for (int32_t b = 0; b < d.layout.mcu_total_blocks; ++b) {
    if (decode_fixed(d, r) != 0) (*blocks[b])[0] = static_cast<int16_t>((*blocks[b])[0] | p1);
  }
  registers = r;
}

// G.2: the first scan of a band of one component.
void ArithmeticDecoder::decode_ac_first(Decompressor& d, CoefBlock** blocks) {
  DecoderRegisters r = registers;
  decode_ac_band(d, r, *blocks[0], *block_history_, d.layout.scan_components[0]->ac_table_no, d.Ss, d.Se,
                 d.Al);
  registers = r;
}

// G.2: refinement of a band. Coefficients that
// are already non-zero get a correction bit; zero ones may become +-1 at bit Al. The end of
// band can only come after the last coefficient the earlier scans made non-zero (EOBx).
PLORVEX_ALWAYS_INLINE bool ArithmeticDecoder::decode_refinement(Decompressor& d, DecoderRegisters& r,
                                                                CoefBlock& block, uint64_t& nonzero) {
  CodedBin* const area = ac_bins[d.layout.scan_components[0]->ac_table_no];
  const int32_t p1 = 1 << d.Al;
  const int32_t m1 = -1 * (1 << d.Al);

  // The last non-zero AC coefficient up to Se, 0 when there is none.
  const uint64_t up_to_se = nonzero & ~positions_from(d.Se + 1) & ~uint64_t{1};
  const int eobx = up_to_se != 0 ? 63 - std::countl_zero(up_to_se) : 0;

  for (int k = d.Ss; k <= d.Se; ++k) {
    CodedBin* st = area + 3 * (k - 1);
    if (k > eobx && decode(d, r, st) != 0) break;  // end of band
    for (;;) {
      int16_t& coef = block[natural_order[k]];
      if (coef != 0) {
        if (decode(d, r, st + 2) != 0) coef = static_cast<int16_t>(coef + (coef < 0 ? m1 : p1));
        break;
      }
      if (decode(d, r, st + 1) != 0) {
        coef = static_cast<int16_t>(decode_fixed(d, r) != 0 ? m1 : p1);
        nonzero |= history_bit(k);
        break;
      }
      st += 3;
      if (++k > d.Se) {
        enter_error_state(d);
        return false;
      }
    }
  }
  return true;
}

void ArithmeticDecoder::decode_ac_refine(Decompressor& d, CoefBlock** blocks) {
  DecoderRegisters r = registers;
  decode_refinement(d, r, *blocks[0], *block_history_);
  registers = r;
}

EntropyDecoder* create_arithmetic_decoder(Decompressor& d) {
  auto* decoder = pool_new<ArithmeticDecoder>(d, pool_image, d.progressive);
  if (d.progressive) {
    d.coef_status = pool_array<int32_t[64]>(d, pool_image, static_cast<size_t>(d.component_count));
    for (int32_t c = 0; c < d.component_count; ++c) {
      for (int32_t& status : d.coef_status[c]) status = -1;
    }
  }
  return decoder;
}

}  // namespace plorvex
