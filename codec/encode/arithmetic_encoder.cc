// Arithmetic encoding (ITU T.81 Annex D) of sequential scans (F.1.4) and of progressive
// scans (G.1.3): the adaptive binary coder with its byte output, and the context models
// that choose its bins. The coder adapts as it goes, so there is no statistics pass.

#include "codec/common/arithmetic_states.h"
#include "codec/common/arithmetic_statistics.h"
#include "codec/encode/destination.h"
#include "codec/encode/entropy_encoder.h"

namespace plorvex {

namespace {

constexpr int dc_context_small_positive = 4;
constexpr int dc_context_small_negative = 8;
constexpr int dc_context_large_step = 8;  // small positive/negative -> large

constexpr int32_t start_interval = 0x10000;
constexpr int32_t start_shift_count = 11;
constexpr int32_t byte_shift = 19;                  // the next output byte is bits 19 to 26
constexpr int32_t fraction_mask = 0x7FFFF;          // bits below the next output byte
constexpr uint32_t final_carry_bits = 0xF8000000u;  // bits 27 to 31
constexpr uint32_t final_two_bytes = 0x7FFF800u;    // bits 11 to 26
constexpr uint32_t final_second_byte = 0x7F800u;    // bits 11 to 18

constexpr int marker_rst0 = 0xD0;

int magnitude_of(int v) { return v < 0 ? -v : v; }

}  // namespace

class ArithmeticEncoder final : public EntropyEncoder {
 public:
  void start_pass(Compressor& c, bool gather) override;
  bool encode_mcu(Compressor& c, const CoefBlock* const* blocks) override;
  void finish_pass(Compressor& c) override;

  // C of T.81 D.1.3: the next output byte forms in bits 19 to 26, a carry sets bit 27, and
  // the low bits hold the fraction still being refined.
  int32_t code_register = 0;
  int32_t interval = start_interval;        // A: at least 0x8000 after every decision
  int32_t stacked_ff = 0;                   // 0xFF bytes held back: a later carry may turn them into 0x00
  int32_t pending_zeros = 0;                // 0x00 bytes held back: written before the next non-zero byte
  int32_t shift_count = start_shift_count;  // CT: shifts left before the next byte forms
  int32_t held_byte = -1;  // the last formed byte other than 0xFF, which a carry may still raise
  int32_t last_dc[max_scan_components] = {};     // previous DC value (point-transformed)
  int32_t dc_context[max_scan_components] = {};  // DC conditioning offset 0, 4, 8, 12 or 16
  uint32_t restarts_left = 0;
  int32_t next_restart_number = 0;
  uint8_t* dc_stats[arith_table_count] = {};  // dc_stat_bins bins each, by table number
  uint8_t* ac_stats[arith_table_count] = {};  // ac_stat_bins bins each
  uint8_t fixed_bin = fixed_state;            // sign bits and DC refinement bits

 private:
  using McuCoder = void (ArithmeticEncoder::*)(Compressor&, const CoefBlock* const*);

  void write_byte(Compressor& c, int value);
  void write_pending_zeros(Compressor& c);
  void write_stacked_ff(Compressor& c);
  void carry_into_held_byte(Compressor& c);
  void release_held_byte(Compressor& c);
  void form_byte(Compressor& c);
  void encode(Compressor& c, uint8_t* bin, int value);
  void terminate(Compressor& c);
  void reset_coder();
  void reset_statistics(Compressor& c);
  void encode_dc_difference(Compressor& c, int32_t ci, int x);
  void encode_ac_magnitude(Compressor& c, uint8_t* area, int k, int kx, int v);

  void encode_sequential(Compressor& c, const CoefBlock* const* blocks);
  void encode_dc_first(Compressor& c, const CoefBlock* const* blocks);
  void encode_dc_refine(Compressor& c, const CoefBlock* const* blocks);
  void encode_ac_first(Compressor& c, const CoefBlock* const* blocks);
  void encode_ac_refine(Compressor& c, const CoefBlock* const* blocks);

  McuCoder coder_ = nullptr;
  bool codes_dc_ = false;  // the scan codes DC values (sequential or a DC first scan)
  bool codes_ac_ = false;  // the scan codes AC values
};

// ---------------------------------------------------------------------------------------
// Byte output

void ArithmeticEncoder::write_byte(Compressor& c, int value) {
  DestinationManager& destination = *c.destination;
  if (destination.free_bytes == 0 && !destination.empty(c)) fatal(c, msg_cant_suspend);
  *destination.next_byte++ = static_cast<uint8_t>(value);
  if (--destination.free_bytes == 0 && !destination.empty(c)) fatal(c, msg_cant_suspend);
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

// Byte output of T.81 D.1 with carry propagation and 0xFF stuffing, holding zero bytes
// back so that a segment can end without them.
void ArithmeticEncoder::form_byte(Compressor& c) {
  const int32_t t = code_register >> byte_shift;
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

// One binary decision (T.81 D.1.4 to D.1.6, with the conditional exchange) followed by
// renormalisation.
void ArithmeticEncoder::encode(Compressor& c, uint8_t* bin, int value) {
  const uint8_t sv = *bin;
  const uint32_t entry = arith_states[sv & bin_state_mask];
  const int32_t qe = state_qe(entry);
  interval -= qe;
  if (value != (sv >> 7)) {
    // Less probable symbol: it takes the upper sub-interval unless that is the larger one.
    if (interval >= qe) {
      code_register += interval;
      interval = qe;
    }
    const int mps_bit = state_switches_mps(entry) ? (sv ^ bin_mps_bit) & bin_mps_bit : sv & bin_mps_bit;
    *bin = static_cast<uint8_t>(mps_bit | state_next_lps(entry));
  } else {
    if (interval >= half_interval) return;  // no renormalisation, the estimate stays
    if (interval < qe) {
      code_register += interval;
      interval = qe;
    }
    *bin = static_cast<uint8_t>((sv & bin_mps_bit) | state_next_mps(entry));
  }
  do {
    interval <<= 1;
    code_register <<= 1;
    if (--shift_count == 0) {
      form_byte(c);
      code_register &= fraction_mask;
      shift_count += 8;
    }
  } while (interval < half_interval);
}

// T.81 D.1.8, choosing the value inside the final interval with the most
// trailing zero bits and leaving out the zero bytes that would end the segment.
void ArithmeticEncoder::terminate(Compressor& c) {
  const int32_t t = static_cast<int32_t>(static_cast<uint32_t>(interval - 1 + code_register) & 0xFFFF0000u);
  code_register = t < code_register ? t + half_interval : t;
  const uint32_t value = static_cast<uint32_t>(code_register) << shift_count;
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
  code_register = 0;
  interval = start_interval;
  stacked_ff = 0;
  pending_zeros = 0;
  shift_count = start_shift_count;
  held_byte = -1;
}

// Zeroes the statistics the scan uses (allocating them at first use) and the DC state.
void ArithmeticEncoder::reset_statistics(Compressor& c) {
  reset_arithmetic_statistics(c, c.scan_components, c.scan_component_count, codes_dc_, codes_ac_, dc_stats,
                              ac_stats);
  if (!codes_dc_) return;
  for (int32_t i = 0; i < c.scan_component_count; ++i) {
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
  codes_dc_ = !c.progressive || (c.Ss == 0 && c.Ah == 0);
  codes_ac_ = !c.progressive || c.Se != 0;
  reset_statistics(c);
  reset_coder();
  restarts_left = c.restart_mcus;
  next_restart_number = 0;
}

bool ArithmeticEncoder::encode_mcu(Compressor& c, const CoefBlock* const* blocks) {
  if (c.restart_mcus != 0) {
    if (restarts_left == 0) {
      terminate(c);
      write_byte(c, 0xFF);
      write_byte(c, marker_rst0 + next_restart_number);
      reset_statistics(c);
      reset_coder();
      restarts_left = c.restart_mcus;
      next_restart_number = (next_restart_number + 1) & 7;
    }
    --restarts_left;
  }
  (this->*coder_)(c, blocks);
  return true;
}

void ArithmeticEncoder::finish_pass(Compressor& c) { terminate(c); }

// ---------------------------------------------------------------------------------------
// Context models

// F.1.4.1 and F.1.4.4.1: the difference from the previous DC value
// of the component, in a context chosen by the previous difference's size.
void ArithmeticEncoder::encode_dc_difference(Compressor& c, int32_t ci, int x) {
  const int32_t t = c.scan_components[ci]->dc_table_no;
  uint8_t* const area = dc_stats[t];
  uint8_t* st = area + dc_context[ci];
  // The decoder keeps DC values modulo 65536, so the difference is coded in -32768..32767;
  // the magnitude category then always stays below the decoder's corrupt-data limit.
  int v = static_cast<int16_t>(static_cast<uint16_t>(x - last_dc[ci]));
  if (v == 0) {
    encode(c, st, 0);
    dc_context[ci] = 0;
    return;
  }
  last_dc[ci] = x;
  encode(c, st, 1);
  if (v > 0) {
    encode(c, st + 1, 0);
    st += 2;
    dc_context[ci] = dc_context_small_positive;
  } else {
    v = -v;
    encode(c, st + 1, 1);
    st += 3;
    dc_context[ci] = dc_context_small_negative;
  }
  int m = 0;
  v -= 1;
  if (v != 0) {
    encode(c, st, 1);
    m = 1;
    st = area + dc_first_category_bin;
    for (int w = v; (w >>= 1) != 0;) {
      encode(c, st, 1);
      m <<= 1;
      ++st;
    }
  }
  encode(c, st, 0);
  if (m < (1 << c.arith_dc_lower[t]) >> 1) {
    dc_context[ci] = 0;
  } else if (m > (1 << c.arith_dc_upper[t]) >> 1) {
    dc_context[ci] += dc_context_large_step;
  }
  st += magnitude_bits_offset;
  while ((m >>= 1) != 0) encode(c, st, (v & m) != 0 ? 1 : 0);
}

// F.1.4.4.2: the magnitude v >= 1 of the coefficient at
// zigzag position k.
void ArithmeticEncoder::encode_ac_magnitude(Compressor& c, uint8_t* area, int k, int kx, int v) {
  uint8_t* st = area + 3 * (k - 1) + 2;
  int m = 0;
  v -= 1;
  if (v != 0) {
    encode(c, st, 1);
    m = 1;
    int w = v >> 1;
    if (w != 0) {
      encode(c, st, 1);
      m = 2;
      st = area + (k <= kx ? ac_low_category_bin : ac_high_category_bin);
      while ((w >>= 1) != 0) {
        encode(c, st, 1);
        m <<= 1;
        ++st;
      }
    }
  }
  encode(c, st, 0);
  st += magnitude_bits_offset;
  while ((m >>= 1) != 0) encode(c, st, (v & m) != 0 ? 1 : 0);
}

// F.1.4: whole blocks.
void ArithmeticEncoder::encode_sequential(Compressor& c, const CoefBlock* const* blocks) {
  for (int32_t b = 0; b < c.mcu_total_blocks; ++b) {
    const CoefBlock& block = *blocks[b];
    const int32_t ci = c.mcu_block_owner[b];
    const ComponentInfo& component = *c.scan_components[ci];
    encode_dc_difference(c, ci, block[0]);

    uint8_t* const area = ac_stats[component.ac_table_no];
    const int kx = c.arith_ac_split[component.ac_table_no];
    int ke = 63;
    while (ke > 0 && block[natural_order[ke]] == 0) --ke;
    int k = 1;
    for (; k <= ke; ++k) {
      uint8_t* st = area + 3 * (k - 1);
      encode(c, st, 0);  // not the end of the block
      while (block[natural_order[k]] == 0) {
        encode(c, st + 1, 0);
        st += 3;
        ++k;
      }
      encode(c, st + 1, 1);
      const int value = block[natural_order[k]];
      encode(c, &fixed_bin, value < 0 ? 1 : 0);
      encode_ac_magnitude(c, area, k, kx, magnitude_of(value));
    }
    if (k <= 63) encode(c, area + 3 * (k - 1), 1);  // end of block
  }
}

// G.1.3.1: DC differences of the point-transformed values.
void ArithmeticEncoder::encode_dc_first(Compressor& c, const CoefBlock* const* blocks) {
  for (int32_t b = 0; b < c.mcu_total_blocks; ++b) {
    encode_dc_difference(c, c.mcu_block_owner[b], (*blocks[b])[0] >> c.Al);  // arithmetic shift
  }
}

// G.1.3.1: bit Al of each DC coefficient at the fixed half probability.
void ArithmeticEncoder::encode_dc_refine(Compressor& c, const CoefBlock* const* blocks) {
  for (int32_t b = 0; b < c.mcu_total_blocks; ++b) {
    encode(c, &fixed_bin, ((*blocks[b])[0] >> c.Al) & 1);
  }
}

// G.1.3.2: the first scan of a band of one component, magnitudes shifted by Al.
void ArithmeticEncoder::encode_ac_first(Compressor& c, const CoefBlock* const* blocks) {
  const CoefBlock& block = *blocks[0];
  const int32_t t = c.scan_components[0]->ac_table_no;
  uint8_t* const area = ac_stats[t];
  const int kx = c.arith_ac_split[t];
  const int al = c.Al;
  int ke = c.Se;
  while (ke > 0 && magnitude_of(block[natural_order[ke]]) >> al == 0) --ke;
  int k = c.Ss;
  for (; k <= ke; ++k) {
    uint8_t* st = area + 3 * (k - 1);
    encode(c, st, 0);
    while (magnitude_of(block[natural_order[k]]) >> al == 0) {
      encode(c, st + 1, 0);
      st += 3;
      ++k;
    }
    encode(c, st + 1, 1);
    const int value = block[natural_order[k]];
    encode(c, &fixed_bin, value < 0 ? 1 : 0);
    encode_ac_magnitude(c, area, k, kx, magnitude_of(value) >> al);
  }
  if (k <= c.Se) encode(c, area + 3 * (k - 1), 1);  // end of band
}

// G.1.3.3: refinement of a band. Coefficients that the earlier scans made
// non-zero get their bit Al; others may become non-zero now. No end of band can come before
// the earlier scans' last non-zero coefficient (kex).
void ArithmeticEncoder::encode_ac_refine(Compressor& c, const CoefBlock* const* blocks) {
  const CoefBlock& block = *blocks[0];
  uint8_t* const area = ac_stats[c.scan_components[0]->ac_table_no];
  const int al = c.Al;
  int ke = c.Se;
  while (ke > 0 && magnitude_of(block[natural_order[ke]]) >> al == 0) --ke;
  int kex = ke;
  while (kex > 0 && magnitude_of(block[natural_order[kex]]) >> c.Ah == 0) --kex;
  int k = c.Ss;
  for (; k <= ke; ++k) {
    uint8_t* st = area + 3 * (k - 1);
    if (k > kex) encode(c, st, 0);
    for (;;) {
      const int value = block[natural_order[k]];
      const int a = magnitude_of(value) >> al;
      if (a != 0) {
        if (a >> 1 != 0) {
          encode(c, st + 2, a & 1);  // a correction bit
        } else {
          encode(c, st + 1, 1);  // newly non-zero
          encode(c, &fixed_bin, value < 0 ? 1 : 0);
        }
        break;
      }
      encode(c, st + 1, 0);
      st += 3;
      ++k;
    }
  }
  if (k <= c.Se) encode(c, area + 3 * (k - 1), 1);  // end of band
}

EntropyEncoder* create_arithmetic_encoder(Compressor& c) {
  return pool_new<ArithmeticEncoder>(c, pool_image);
}

}  // namespace plorvex
