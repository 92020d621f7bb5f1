// Arithmetic encoding (ITU T.81 Annex D) of sequential scans (F.1.4) and of progressive
// scans (G.1.3): the adaptive binary coder with its byte output, and the context models
// that choose its bins. The coder adapts as it goes, so there is no statistics pass.

#include <bit>

#include "codec/common/arithmetic_states.h"
#include "codec/common/arithmetic_statistics.h"
#include "codec/common/markers.h"
#include "codec/encode/destination.h"
#include "codec/encode/entropy_encoder.h"
#include "codec/encode/progressive_prepare.h"
#include "codec/encode/restart_counter.h"

#define PLORVEX_ALWAYS_INLINE inline __attribute__((always_inline))

namespace plorvex {

namespace {

constexpr int dc_context_small_positive = 4;
constexpr int dc_context_small_negative = 8;
constexpr int dc_context_large_step = 8;  // small positive/negative -> large

constexpr int32_t start_interval = 0x10000;
constexpr int32_t byte_shift = 19;           // output bytes form from bit 19 of C up
constexpr uint64_t fraction_mask = 0x7FFFF;  // bits below the output bytes
// Output bytes are gathered four at a time in a 64-bit C (bits 19 to 50, a carry in bit 51)
// and go out together, so the byte output runs once per 32 shifts instead of every 8. T.81
// forms its first byte after 11 shifts; the first group is complete 24 shifts later.
constexpr int group_bytes = 4;
constexpr int32_t group_shifts = 8 * group_bytes;
constexpr int32_t start_shift_count = 11 + group_shifts - 8;
constexpr uint32_t final_carry_bits = 0xF8000000u;  // bits 27 to 31
constexpr uint32_t final_two_bytes = 0x7FFF800u;    // bits 11 to 26
constexpr uint32_t final_second_byte = 0x7F800u;    // bits 11 to 18

}  // namespace

// The registers of T.81 D.1.3. The context models copy them into a local for each MCU and
// back: the statistics bins are bytes, and a byte store may alias any member of the encoder,
// which would force the registers to memory around every decision.
struct CoderRegisters {
  // C: the fraction still being refined in bits 0 to 18, the output bits of the group being
  // gathered above it, and a carry one bit above the group.
  uint64_t code = 0;
  int32_t interval = start_interval;        // A: at least 0x8000 after every decision
  int32_t shift_count = start_shift_count;  // CT: shifts left before the group is complete
};

class ArithmeticEncoder final : public EntropyEncoder {
 public:
  void start_pass(Compressor& c, bool gather) override;
  void encode_mcu(Compressor& c, const CoefBlock* const* blocks) override;
  void finish_pass(Compressor& c) override;

  CoderRegisters registers;
  int32_t stacked_ff = 0;     // 0xFF bytes held back: a later carry may turn them into 0x00
  int32_t pending_zeros = 0;  // 0x00 bytes held back: written before the next non-zero byte
  int32_t held_byte = -1;     // the last formed byte other than 0xFF, which a carry may still raise
  int32_t last_dc[max_scan_components] = {};     // previous DC value (point-transformed)
  int32_t dc_context[max_scan_components] = {};  // DC conditioning offset 0, 4, 8, 12 or 16
  RestartCounter restarts;
  uint8_t* dc_stats[arith_table_count] = {};  // dc_stat_bins bins each, by table number
  uint8_t* ac_stats[arith_table_count] = {};  // ac_stat_bins bins each

 private:
  using McuCoder = void (ArithmeticEncoder::*)(Compressor&, const CoefBlock* const*);

  void write_byte(Compressor& c, int value);
  void write_pending_zeros(Compressor& c);
  void write_stacked_ff(Compressor& c);
  void carry_into_held_byte(Compressor& c);
  void release_held_byte(Compressor& c);
  void form_byte(Compressor& c, int32_t t);
  void form_bytes(Compressor& c, uint64_t bytes, int count);
  void put_group(Compressor& c, uint64_t group);
  CoderRegisters renormalize(Compressor& c, CoderRegisters r, int shifts);
  int decide(Compressor& c, CoderRegisters& r, int32_t qe, uint32_t lps);
  void encode(Compressor& c, CoderRegisters& r, uint8_t* bin, uint32_t bit);
  void encode_fixed(Compressor& c, CoderRegisters& r, uint32_t bit);
  void terminate(Compressor& c);
  void reset_coder();
  void reset_statistics(Compressor& c);
  void encode_dc_difference(Compressor& c, CoderRegisters& r, int32_t ci, int x);
  void encode_ac_magnitude(Compressor& c, CoderRegisters& r, uint8_t* area, int k, int kx, int v);
  void encode_ac_band(Compressor& c, CoderRegisters& r, const CoefBlock& block, int table, int Ss, int Se,
                      int Al);

  void encode_sequential(Compressor& c, const CoefBlock* const* blocks);
  void encode_dc_first(Compressor& c, const CoefBlock* const* blocks);
  void encode_dc_refine(Compressor& c, const CoefBlock* const* blocks);
  void encode_ac_first(Compressor& c, const CoefBlock* const* blocks);
  void encode_ac_refine(Compressor& c, const CoefBlock* const* blocks);

  McuCoder coder_ = nullptr;
  PrepareFirstFn prepare_first_ = nullptr;
  PrepareRefineFn prepare_refine_ = nullptr;
  bool codes_dc_ = false;  // the scan codes DC values (sequential or a DC first scan)
  bool codes_ac_ = false;  // the scan codes AC values
};

// ---------------------------------------------------------------------------------------
// Byte output

void ArithmeticEncoder::write_byte(Compressor& c, int value) {
  c.destination->put_byte(c, static_cast<uint8_t>(value));
}

void ArithmeticEncoder::write_pending_zeros(Compressor& c) {
  for (; pending_zeros > 0; --pending_zeros) write_byte(c, 0);
}

// The held-back 0xFF bytes, now known to stay 0xFF, each with its stuffed 0x00.
void ArithmeticEncoder::write_stacked_ff(Compressor& c) {
  if (stacked_ff == 0) return;
  write_pending_zeros(c);
  for (; stacked_ff > 0; --stacked_ff) {
    write_byte(c, 0xFF);
    write_byte(c, 0);
  }
}

// A carry out of the byte being formed: the held byte goes up by one, and every stacked
// 0xFF becomes a 0x00 that is held back like any other zero byte.
void ArithmeticEncoder::carry_into_held_byte(Compressor& c) {
  if (held_byte >= 0) {
    write_pending_zeros(c);
    write_byte(c, held_byte + 1);
    if (held_byte + 1 == 0xFF) write_byte(c, 0);
  }
  pending_zeros += stacked_ff;
  stacked_ff = 0;
}

// No carry can reach the held byte any more: it is written (a zero only joins the pending
// zeros), and so are the stacked 0xFF bytes.
void ArithmeticEncoder::release_held_byte(Compressor& c) {
  if (held_byte == 0) {
    ++pending_zeros;
  } else if (held_byte > 0) {
    write_pending_zeros(c);
    write_byte(c, held_byte);
  }
  write_stacked_ff(c);
}

// Byte output of T.81 D.1 (Byte_out) with carry propagation and 0xFF stuffing, holding
// zero bytes back so that a segment can end without them. t is the byte with the carry
// above it.
void ArithmeticEncoder::form_byte(Compressor& c, int32_t t) {
  if (t > 0xFF) {
    carry_into_held_byte(c);
    held_byte = t & 0xFF;
  } else if (t == 0xFF) {
    ++stacked_ff;
  } else {
    release_held_byte(c);
    held_byte = t;
  }
}

// The count bytes in the low bits of `bytes`, oldest first, with the carry into the bytes
// before them in the bit above; each goes out as T.81 forms it.
void ArithmeticEncoder::form_bytes(Compressor& c, uint64_t bytes, int count) {
  form_byte(c, static_cast<int32_t>(bytes >> (8 * (count - 1))));
  for (int i = count - 2; i >= 0; --i) form_byte(c, static_cast<int32_t>((bytes >> (8 * i)) & 0xFF));
}

// A complete group: 32 bits of output with the carry above. Most groups hold no carry, no
// 0x00 and no 0xFF byte, follow a held byte with nothing stacked or pending, and fit the
// destination; they go out as plain bytes, the held byte first and the group's last byte
// held in its place. Any other group takes T.81's byte-by-byte path.
void ArithmeticEncoder::put_group(Compressor& c, uint64_t group) {
  const auto bytes = static_cast<uint32_t>(group);
  constexpr uint32_t low_bits = 0x01010101u;
  constexpr uint32_t high_bits = 0x80808080u;
  const auto has_zero_byte = [](uint32_t x) { return ((x - low_bits) & ~x & high_bits) != 0; };
  DestinationManager& destination = *c.destination;
  if ((group >> group_shifts) == 0 && !has_zero_byte(bytes) && !has_zero_byte(~bytes) && held_byte > 0 &&
      stacked_ff == 0 && pending_zeros == 0 && destination.free_bytes > group_bytes) [[likely]] {
    uint8_t* out = destination.next_byte;
    out[0] = static_cast<uint8_t>(held_byte);
    out[1] = static_cast<uint8_t>(bytes >> 24);
    out[2] = static_cast<uint8_t>(bytes >> 16);
    out[3] = static_cast<uint8_t>(bytes >> 8);
    destination.next_byte += group_bytes;
    destination.free_bytes -= group_bytes;
    held_byte = static_cast<int32_t>(bytes & 0xFF);
    return;
  }
  form_bytes(c, group, group_bytes);
}

// Shifts A and C left together until A is at least 0x8000 again (T.81 D.1.6), putting out
// the group of bytes each time CT runs out. `shifts` is the whole count, at least CT. The
// registers go in and out by value, so that the callers can keep them in processor
// registers.
CoderRegisters ArithmeticEncoder::renormalize(Compressor& c, CoderRegisters r, int shifts) {
  while (shifts >= r.shift_count) {
    r.interval <<= r.shift_count;
    r.code <<= r.shift_count;
    shifts -= r.shift_count;
    put_group(c, r.code >> byte_shift);
    r.code &= fraction_mask;
    r.shift_count = group_shifts;
  }
  r.interval <<= shifts;
  r.code <<= shifts;
  r.shift_count -= shifts;
  return r;
}

// One binary decision (T.81 D.1.4 to D.1.6, with the conditional exchange) followed by
// renormalisation, inline in the context models and without branches on the symbol: a
// less probable symbol is too frequent (about one decision in four on photographs) for a
// branch on it to predict well. Only putting out a group of four bytes, about once in forty
// decisions, leaves this path. The selections are made with masks, since the compiler turns
// conditional expressions back into branches.
PLORVEX_ALWAYS_INLINE int ArithmeticEncoder::decide(Compressor& c, CoderRegisters& r, int32_t qe,
                                                    uint32_t lps) {
  // The upper sub-interval is Qe and the lower one A - Qe. The symbol takes the upper one
  // (C moves up by A - Qe) when it is the less probable symbol and the upper one is the
  // smaller, or the more probable one and the exchange applies (A - Qe < Qe); a more
  // probable symbol needing no renormalisation never does.
  const int32_t lower = r.interval - qe;
  const int32_t take_upper = ((lower - qe) >> 31) ^ -static_cast<int32_t>(lps);
  const int32_t interval = lower ^ ((lower ^ qe) & take_upper);
  const uint64_t code = r.code + static_cast<uint32_t>(lower & take_upper);
  // The shifts that bring bit 15 of A up (none when it is set); A is never 0 here.
  const int shifts = __builtin_clz(static_cast<uint32_t>(interval)) - 16;
  if (shifts < r.shift_count) [[likely]] {
    r.interval = interval << shifts;
    r.code = code << shifts;
    r.shift_count -= shifts;
  } else {
    r.interval = interval;
    r.code = code;
    r = renormalize(c, r, shifts);
  }
  return shifts;
}

// A decision in an adaptive bin: the estimate moves on after a less probable symbol and
// after a more probable one that renormalises (Table D.2); otherwise it stays.
PLORVEX_ALWAYS_INLINE void ArithmeticEncoder::encode(Compressor& c, CoderRegisters& r, uint8_t* bin,
                                                     uint32_t bit) {
  const uint8_t sv = *bin;
  const BinCoding& coding = bin_codings[sv];
  const uint32_t lps = bit ^ coding.mps;
  const int shifts = decide(c, r, coding.qe, lps);
  const uint32_t take_lps = 0u - lps;
  const uint32_t after = coding.after_mps ^ ((coding.after_mps ^ coding.after_lps) & take_lps);
  const uint32_t moves = 0u - static_cast<uint32_t>((lps | static_cast<uint32_t>(shifts)) != 0);
  *bin = static_cast<uint8_t>(sv ^ ((sv ^ after) & moves));
}

// A decision at the fixed estimate of one half (sign bits and DC refinement bits), whose
// more probable symbol is always 0.
PLORVEX_ALWAYS_INLINE void ArithmeticEncoder::encode_fixed(Compressor& c, CoderRegisters& r, uint32_t bit) {
  decide(c, r, fixed_qe, bit);
}

// T.81 D.1.8, choosing the value inside the final interval with the most
// trailing zero bits and leaving out the zero bytes that would end the segment.
void ArithmeticEncoder::terminate(Compressor& c) {
  // The bytes completed since the last group go out first, which leaves T.81's register:
  // C below 2^27 with its shift count CT.
  const int32_t shifted = group_shifts - registers.shift_count;  // negative before the first byte
  const int complete = shifted > 0 ? shifted / 8 : 0;
  const int32_t partial = shifted - 8 * complete;  // shifts into the byte being formed
  uint64_t wide = registers.code;
  if (complete > 0) {
    form_bytes(c, wide >> (byte_shift + partial), complete);
    wide &= (uint64_t{1} << (byte_shift + partial)) - 1;
  }
  int32_t code = static_cast<int32_t>(wide);
  const int32_t shift_count = 8 - partial;
  const int32_t t = static_cast<int32_t>(static_cast<uint32_t>(registers.interval - 1 + code) & 0xFFFF0000u);
  code = t < code ? t + half_interval : t;
  const uint32_t value = static_cast<uint32_t>(code) << shift_count;
  if ((value & final_carry_bits) != 0) {
    carry_into_held_byte(c);
  } else {
    release_held_byte(c);
  }
  if ((value & final_two_bytes) != 0) {
    write_pending_zeros(c);
    const int first = static_cast<int>((value >> byte_shift) & 0xFF);
    write_byte(c, first);
    if (first == 0xFF) write_byte(c, 0);
    if ((value & final_second_byte) != 0) {
      const int second = static_cast<int>((value >> 11) & 0xFF);
      write_byte(c, second);
      if (second == 0xFF) write_byte(c, 0);
    }
  }
  // Zero bytes still pending are simply not written.
}

// ---------------------------------------------------------------------------------------
// Passes and restart intervals

void ArithmeticEncoder::reset_coder() {
  registers = CoderRegisters{};
  stacked_ff = 0;
  pending_zeros = 0;
  held_byte = -1;
}

// Zeroes the statistics the scan uses (allocating them at first use) and the DC state.
void ArithmeticEncoder::reset_statistics(Compressor& c) {
  reset_arithmetic_statistics(c, c.layout.scan_components, c.layout.scan_component_count, codes_dc_,
                              codes_ac_, dc_stats, ac_stats);
  if (!codes_dc_) return;
  for (int32_t i = 0; i < c.layout.scan_component_count; ++i) {
    last_dc[i] = 0;
    dc_context[i] = 0;
  }
}

void ArithmeticEncoder::start_pass(Compressor& c, bool gather) {
  if (gather) fatal(c, msg_feature_omitted);
  if (!c.progressive) {
    coder_ = &ArithmeticEncoder::encode_sequential;
  } else if (c.Ss == 0) {
    coder_ = c.Ah == 0 ? &ArithmeticEncoder::encode_dc_first : &ArithmeticEncoder::encode_dc_refine;
  } else {
    coder_ = c.Ah == 0 ? &ArithmeticEncoder::encode_ac_first : &ArithmeticEncoder::encode_ac_refine;
  }
  prepare_first_ = select_prepare_first();
  prepare_refine_ = select_prepare_refine();
  codes_dc_ = !c.progressive || (c.Ss == 0 && c.Ah == 0);
  codes_ac_ = !c.progressive || c.Se != 0;
  reset_statistics(c);
  reset_coder();
  restarts.start(c.params.restart_mcus);
}

void ArithmeticEncoder::encode_mcu(Compressor& c, const CoefBlock* const* blocks) {
  if (restarts.marker_due()) {
    terminate(c);
    write_byte(c, marker_prefix);
    write_byte(c, marker_rst0 + restarts.marker_number());
    reset_statistics(c);
    reset_coder();
  }
  restarts.count_mcu();
  (this->*coder_)(c, blocks);
}

void ArithmeticEncoder::finish_pass(Compressor& c) { terminate(c); }

// ---------------------------------------------------------------------------------------
// Context models

// F.1.4.1 and F.1.4.4.1: the difference from the previous DC value
// of the component, in a context chosen by the previous difference's size.
PLORVEX_ALWAYS_INLINE void ArithmeticEncoder::encode_dc_difference(Compressor& c, CoderRegisters& r,
                                                                   int32_t ci, int x) {
  const int32_t t = c.layout.scan_components[ci]->dc_table_no;
  uint8_t* const area = dc_stats[t];
  uint8_t* st = area + dc_context[ci];
  // The decoder keeps DC values modulo 65536, so the difference is coded in -32768..32767;
  // the magnitude category then always stays below the decoder's corrupt-data limit.
  int v = static_cast<int16_t>(static_cast<uint16_t>(x - last_dc[ci]));
  if (v == 0) {
    encode(c, r, st, 0);
    dc_context[ci] = 0;
    return;
  }
  last_dc[ci] = x;
  encode(c, r, st, 1);
  if (v > 0) {
    encode(c, r, st + 1, 0);
    st += 2;
    dc_context[ci] = dc_context_small_positive;
  } else {
    v = -v;
    encode(c, r, st + 1, 1);
    st += 3;
    dc_context[ci] = dc_context_small_negative;
  }
  int m = 0;
  v -= 1;
  if (v != 0) {
    encode(c, r, st, 1);
    m = 1;
    st = area + dc_first_category_bin;
    for (int w = v; (w >>= 1) != 0;) {
      encode(c, r, st, 1);
      m <<= 1;
      ++st;
    }
  }
  encode(c, r, st, 0);
  if (m < (1 << c.conditioning.dc_lower[t]) >> 1) {
    dc_context[ci] = 0;
  } else if (m > (1 << c.conditioning.dc_upper[t]) >> 1) {
    dc_context[ci] += dc_context_large_step;
  }
  st += magnitude_bits_offset;
  while ((m >>= 1) != 0) encode(c, r, st, (v & m) != 0 ? 1 : 0);
}

// F.1.4.4.2: the magnitude v >= 1 of the coefficient at
// zigzag position k.
PLORVEX_ALWAYS_INLINE void ArithmeticEncoder::encode_ac_magnitude(Compressor& c, CoderRegisters& r,
                                                                  uint8_t* area, int k, int kx, int v) {
  uint8_t* st = area + 3 * (k - 1) + 2;
  int m = 0;
  v -= 1;
  if (v != 0) {
    encode(c, r, st, 1);
    m = 1;
    int w = v >> 1;
    if (w != 0) {
      encode(c, r, st, 1);
      m = 2;
      st = area + (k <= kx ? ac_low_category_bin : ac_high_category_bin);
      while ((w >>= 1) != 0) {
        encode(c, r, st, 1);
        m <<= 1;
        ++st;
      }
    }
  }
  encode(c, r, st, 0);
  st += magnitude_bits_offset;
  while ((m >>= 1) != 0) encode(c, r, st, (v & m) != 0 ? 1 : 0);
}

// The AC coefficients of a band (T.81 F.1.4.4.2 for whole blocks, G.1.3.2 for a first
// scan): for every non-zero one in zigzag order, "not the end of the band" at its run's
// start, a "zero" decision for each zero before it, then "non-zero", its sign and its
// magnitude; the end of the band when it comes before Se. The band's preparation gives the
// non-zero positions as bits, so the runs of zeros are counted rather than searched.
PLORVEX_ALWAYS_INLINE void ArithmeticEncoder::encode_ac_band(Compressor& c, CoderRegisters& r,
                                                             const CoefBlock& block, int table, int Ss,
                                                             int Se, int Al) {
  uint8_t* const area = ac_stats[table];
  const int kx = c.conditioning.ac_split[table];
  const int length = Se - Ss + 1;
  FirstScanPrep prep;
  prepare_first_(block, natural_order + Ss, length, Al, prep);
  uint64_t nonzero = prep.nonzero_mask[0] | uint64_t{prep.nonzero_mask[1]} << 32;
  int j = 0;  // band position: coefficient Ss + j, whose bins start at 3 * (Ss + j - 1)
  while (nonzero != 0) {
    const int next = std::countr_zero(nonzero);
    uint8_t* st = area + 3 * (Ss + j - 1);
    encode(c, r, st, 0);  // not the end of the band
    for (; j < next; ++j, st += 3) encode(c, r, st + 1, 0);
    encode(c, r, st + 1, 1);
    const uint32_t magnitude = prep.magnitudes[j];
    encode_fixed(c, r, prep.extra_bits[j] != magnitude ? 1 : 0);  // the sign: ~a when negative
    encode_ac_magnitude(c, r, area, Ss + j, kx, static_cast<int>(magnitude));
    nonzero &= nonzero - 1;
    ++j;
  }
  if (j < length) encode(c, r, area + 3 * (Ss + j - 1), 1);  // end of band
}

// F.1.4: whole blocks.
void ArithmeticEncoder::encode_sequential(Compressor& c, const CoefBlock* const* blocks) {
  CoderRegisters r = registers;
  for (int32_t b = 0; b < c.layout.mcu_total_blocks; ++b) {
    const CoefBlock& block = *blocks[b];
    const int32_t ci = c.layout.mcu_block_owner[b];
    encode_dc_difference(c, r, ci, block[0]);
    encode_ac_band(c, r, block, c.layout.scan_components[ci]->ac_table_no, 1, 63, 0);
  }
  registers = r;
}

// G.1.3.1: DC differences of the point-transformed values.
void ArithmeticEncoder::encode_dc_first(Compressor& c, const CoefBlock* const* blocks) {
  CoderRegisters r = registers;
  for (int32_t b = 0; b < c.layout.mcu_total_blocks; ++b) {
    encode_dc_difference(c, r, c.layout.mcu_block_owner[b], (*blocks[b])[0] >> c.Al);  // arithmetic shift
  }
  registers = r;
}

// G.1.3.1: bit Al of each DC coefficient at the fixed half probability.
void ArithmeticEncoder::encode_dc_refine(Compressor& c, const CoefBlock* const* blocks) {
  CoderRegisters r = registers;
  for (int32_t b = 0; b < c.layout.mcu_total_blocks; ++b) {
    encode_fixed(c, r, ((*blocks[b])[0] >> c.Al) & 1);
  }
  registers = r;
}

// G.1.3.2: the first scan of a band of one component, magnitudes shifted by Al.
void ArithmeticEncoder::encode_ac_first(Compressor& c, const CoefBlock* const* blocks) {
  CoderRegisters r = registers;
  encode_ac_band(c, r, *blocks[0], c.layout.scan_components[0]->ac_table_no, c.Ss, c.Se, c.Al);
  registers = r;
}

// G.1.3.3: refinement of a band. Coefficients that the earlier scans made non-zero (a >= 2,
// with a the magnitude shifted by Al) get their bit Al; others may become non-zero now
// (a = 1). No end of band can come before the earlier scans' last non-zero coefficient.
void ArithmeticEncoder::encode_ac_refine(Compressor& c, const CoefBlock* const* blocks) {
  CoderRegisters r = registers;
  uint8_t* const area = ac_stats[c.layout.scan_components[0]->ac_table_no];
  const int Ss = c.Ss;
  const int length = c.Se - Ss + 1;
  RefineScanPrep prep;
  prepare_refine_(*blocks[0], natural_order + Ss, length, c.Al, prep);
  uint64_t nonzero = prep.nonzero_mask[0] | uint64_t{prep.nonzero_mask[1]} << 32;
  const uint64_t positive = prep.sign_mask[0] | uint64_t{prep.sign_mask[1]} << 32;
  // The earlier scans' last non-zero position: the last one with a >= 2, or -1.
  int history_end = -1;
  for (uint64_t top = nonzero; top != 0;) {
    const int position = 63 - std::countl_zero(top);
    if (prep.magnitudes[position] >= 2) {
      history_end = position;
      break;
    }
    top &= ~(uint64_t{1} << position);
  }
  int j = 0;  // band position: coefficient Ss + j, whose bins start at 3 * (Ss + j - 1)
  while (nonzero != 0) {
    const int next = std::countr_zero(nonzero);
    uint8_t* st = area + 3 * (Ss + j - 1);
    if (j > history_end) encode(c, r, st, 0);  // not the end of the band
    for (; j < next; ++j, st += 3) encode(c, r, st + 1, 0);
    const uint32_t a = prep.magnitudes[j];
    if (a >= 2) {
      encode(c, r, st + 2, a & 1);  // a correction bit
    } else {
      encode(c, r, st + 1, 1);  // newly non-zero
      encode_fixed(c, r, (positive >> j) & 1 ? 0 : 1);
    }
    nonzero &= nonzero - 1;
    ++j;
  }
  if (j < length) encode(c, r, area + 3 * (Ss + j - 1), 1);  // end of band
  registers = r;
}

EntropyEncoder* create_arithmetic_encoder(Compressor& c) {
  return pool_new<ArithmeticEncoder>(c, pool_image);
}

}  // namespace plorvex
