// Arithmetic decoding (ITU T.81 Annex D) of sequential scans (F.2.4) and of progressive
// scans (G.2): the adaptive binary decoder and the context models that choose its bins.

#include "codec/common/arithmetic_states.h"
#include "codec/common/arithmetic_statistics.h"
#include "codec/decode/entropy_decoder.h"
#include "codec/decode/marker_reader.h"
#include "codec/decode/progression_rules.h"
#include "codec/decode/source_manager.h"

namespace plorvex {

namespace {

// A magnitude category this large cannot come from 16-bit coefficients: the data is corrupt.
constexpr int32_t category_limit = 0x8000;

constexpr int32_t reset_shift_count = -16;  // the first decision reads two bytes
constexpr int32_t error_state = -1;

}  // namespace

class ArithmeticDecoder final : public EntropyDecoder {
 public:
  void start_pass(Decompressor& d) override;
  bool decode_mcu(Decompressor& d, CoefBlock** blocks) override;
  bool skip_remaining_mcus(Decompressor& d, uint64_t remaining) override;

  int32_t code_value = 0;                     // C of T.81
  int32_t interval = 0;                       // A
  int32_t shift_count = 0;                    // CT: bits left before the next byte is needed; -1: error state
  int32_t last_dc[max_scan_components] = {};  // DC value per scan component, modulo 65536
  int32_t dc_context[max_scan_components] = {};  // DC conditioning offset 0, 4, 8, 12 or 16
  int32_t restarts_left = 0;
  uint8_t* dc_stats[arith_table_count] = {};  // dc_stat_bins bins each, by table number
  uint8_t* ac_stats[arith_table_count] = {};  // ac_stat_bins bins each
  uint8_t fixed_bin = fixed_state;            // sign bits and refinement bits

 private:
  using McuDecoder = void (ArithmeticDecoder::*)(Decompressor&, CoefBlock**);

  int next_byte(Decompressor& d);
  int decode(Decompressor& d, uint8_t* bin);
  void reset_coder();
  void reset_statistics(Decompressor& d);
  void enter_error_state(Decompressor& d);
  void process_restart(Decompressor& d);
  bool decode_dc_difference(Decompressor& d, int32_t ci, int32_t& difference);
  bool decode_ac_value(Decompressor& d, uint8_t* area, int k, int kx, int32_t& value);

  void decode_sequential(Decompressor& d, CoefBlock** blocks);
  void decode_dc_first(Decompressor& d, CoefBlock** blocks);
  void decode_dc_refine(Decompressor& d, CoefBlock** blocks);
  void decode_ac_first(Decompressor& d, CoefBlock** blocks);
  void decode_ac_refine(Decompressor& d, CoefBlock** blocks);

  McuDecoder decoder_ = nullptr;
  bool codes_dc_ = false;  // the scan codes DC values (sequential or a DC first scan)
  bool codes_ac_ = false;  // the scan codes AC values
};

// The next byte of entropy-coded data: 0xFF 0x00 is a data byte 0xFF; any other byte after
// 0xFF is a marker, kept in pending_marker, after which only zero bytes are supplied.
int ArithmeticDecoder::next_byte(Decompressor& d) {
  if (d.pending_marker != 0) return 0;
  SourceManager& source = *d.source;
  auto read = [&]() -> int {
    if (source.bytes_left == 0) source.fill(d);
    --source.bytes_left;
    return *source.next_byte++;
  };
  int byte = read();
  if (byte != 0xFF) return byte;
  do {
    byte = read();
  } while (byte == 0xFF);
  if (byte == 0) return 0xFF;
  d.pending_marker = byte;
  return 0;
}

// One binary decision (T.81 D.2, with the conditional exchange). The renormalisation and
// byte input that T.81 runs after a decision run here before the next one.
int ArithmeticDecoder::decode(Decompressor& d, uint8_t* bin) {
  while (interval < half_interval) {
    if (--shift_count < 0) {
      code_value = (code_value << 8) | next_byte(d);
      shift_count += 8;
      if (shift_count < 0) {
        // Still reading the two start-up bytes.
        if (++shift_count == 0) interval = half_interval;
      }
    }
    interval <<= 1;
  }

  const uint8_t sv = *bin;
  const uint32_t entry = arith_states[sv & bin_state_mask];
  const int32_t qe = state_qe(entry);
  const int mps = sv >> 7;
  const auto take_mps = [&]() {
    *bin = static_cast<uint8_t>((sv & bin_mps_bit) | state_next_mps(entry));
    return mps;
  };
  const auto take_lps = [&]() {
    const uint8_t mps_bit = state_switches_mps(entry) ? (sv ^ bin_mps_bit) & bin_mps_bit : sv & bin_mps_bit;
    *bin = static_cast<uint8_t>(mps_bit | state_next_lps(entry));
    return mps ^ 1;
  };

  interval -= qe;
  const int32_t boundary = interval << shift_count;
  if (code_value >= boundary) {
    // The upper sub-interval, which is the LPS one unless the exchange applies.
    code_value -= boundary;
    const bool exchange = interval < qe;
    interval = qe;
    return exchange ? take_mps() : take_lps();
  }
  if (interval < half_interval) return interval < qe ? take_lps() : take_mps();
  return mps;
}

void ArithmeticDecoder::reset_coder() {
  code_value = 0;
  interval = 0;
  shift_count = reset_shift_count;
}

// Zeroes the statistics the scan uses (allocating them at first use) and the DC state.
void ArithmeticDecoder::reset_statistics(Decompressor& d) {
  reset_arithmetic_statistics(d, d.scan_components, d.scan_component_count, codes_dc_, codes_ac_, dc_stats,
                              ac_stats);
  if (!codes_dc_) return;
  for (int32_t ci = 0; ci < d.scan_component_count; ++ci) {
    last_dc[ci] = 0;
    dc_context[ci] = 0;
  }
}

void ArithmeticDecoder::enter_error_state(Decompressor& d) {
  warn(d, msg_warn_arith_bad_code);
  shift_count = error_state;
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
  } else {
    // Se 64 and above passes: only the full-block reading below matters.
    if (d.Ss != 0 || d.Ah != 0 || d.Al != 0 || (d.Se < 64 && d.Se != 63)) warn(d, msg_warn_not_sequential);
    decoder_ = &ArithmeticDecoder::decode_sequential;
    codes_dc_ = true;
    codes_ac_ = true;
  }
  reset_statistics(d);
  reset_coder();
  restarts_left = static_cast<int32_t>(d.restart_interval);
}

void ArithmeticDecoder::process_restart(Decompressor& d) {
  d.marker_reader->read_restart_marker(d);
  reset_statistics(d);
  reset_coder();  // also leaves the error state
  restarts_left = static_cast<int32_t>(d.restart_interval);
}

bool ArithmeticDecoder::decode_mcu(Decompressor& d, CoefBlock** blocks) {
  if (d.restart_interval != 0) {
    if (restarts_left == 0) process_restart(d);
    --restarts_left;
  }
  if (shift_count == error_state && decoder_ != &ArithmeticDecoder::decode_dc_refine) return true;
  (this->*decoder_)(d, blocks);
  return true;
}

// In the error state every MCU decoder but DC refinement leaves its blocks alone until the
// next restart, so the rest of a scan with no restart boundary ahead changes nothing and is
// accounted for at once (twenty corrupt scans over a huge frame took minutes to walk).
bool ArithmeticDecoder::skip_remaining_mcus(Decompressor& d, uint64_t remaining) {
  if (shift_count != error_state || decoder_ == &ArithmeticDecoder::decode_dc_refine) return false;
  if (d.restart_interval == 0) return true;
  // decode_mcu restarts when restarts_left is 0 on entry: none of the remaining MCUs does.
  if (restarts_left < 0 || static_cast<uint64_t>(restarts_left) < remaining) return false;
  restarts_left -= static_cast<int32_t>(remaining);
  return true;
}

// F.2.4.1: a DC difference in the component's current
// conditioning context. False when the data proved corrupt (the error state is entered).
bool ArithmeticDecoder::decode_dc_difference(Decompressor& d, int32_t ci, int32_t& difference) {
  const int32_t t = d.scan_components[ci]->dc_table_no;
  uint8_t* const area = dc_stats[t];
  uint8_t* st = area + dc_context[ci];
  if (decode(d, st) == 0) {
    dc_context[ci] = 0;
    difference = 0;
    return true;
  }
  const int sign = decode(d, st + 1);
  st += 2 + sign;
  int32_t m = decode(d, st);
  if (m != 0) {
    st = area + dc_first_category_bin;
    while (decode(d, st) != 0) {
      m <<= 1;
      if (m == category_limit) {
        enter_error_state(d);
        return false;
      }
      ++st;
    }
  }
  // Conditioning of the next difference on this one's magnitude (F.1.4.4.1.2).
  if (m < (1 << d.arith_dc_lower[t]) >> 1) {
    dc_context[ci] = 0;
  } else if (m > (1 << d.arith_dc_upper[t]) >> 1) {
    dc_context[ci] = 12 + sign * 4;
  } else {
    dc_context[ci] = 4 + sign * 4;
  }
  int32_t v = m;
  st += magnitude_bits_offset;
  while ((m >>= 1) != 0) {
    if (decode(d, st) != 0) v |= m;
  }
  v += 1;
  difference = sign != 0 ? -v : v;
  return true;
}

// F.2.4.2: the sign and magnitude of a non-zero AC coefficient at
// zigzag position k. False when the data proved corrupt.
bool ArithmeticDecoder::decode_ac_value(Decompressor& d, uint8_t* area, int k, int kx, int32_t& value) {
  const int sign = decode(d, &fixed_bin);
  uint8_t* st = area + 3 * (k - 1) + 2;
  int32_t m = decode(d, st);
  if (m != 0 && decode(d, st) != 0) {
    m <<= 1;
    st = area + (k <= kx ? ac_low_category_bin : ac_high_category_bin);
    while (decode(d, st) != 0) {
      m <<= 1;
      if (m == category_limit) {
        enter_error_state(d);
        return false;
      }
      ++st;
    }
  }
  int32_t v = m;
  st += magnitude_bits_offset;
  while ((m >>= 1) != 0) {
    if (decode(d, st) != 0) v |= m;
  }
  v += 1;
  value = sign != 0 ? -v : v;
  return true;
}

// F.2.4: whole blocks, coefficients 0 to 63, whatever the scan header says.
void ArithmeticDecoder::decode_sequential(Decompressor& d, CoefBlock** blocks) {
  for (int32_t b = 0; b < d.mcu_total_blocks; ++b) {
    CoefBlock& block = *blocks[b];
    const int32_t ci = d.mcu_block_owner[b];
    const ComponentInfo& component = *d.scan_components[ci];
    int32_t difference = 0;
    if (!decode_dc_difference(d, ci, difference)) return;
    last_dc[ci] = (last_dc[ci] + difference) & 0xFFFF;
    block[0] = static_cast<int16_t>(last_dc[ci]);

    uint8_t* const area = ac_stats[component.ac_table_no];
    const int kx = d.arith_ac_split[component.ac_table_no];
    for (int k = 1; k <= 63; ++k) {
      uint8_t* st = area + 3 * (k - 1);
      if (decode(d, st) != 0) break;  // end of block
      while (decode(d, st + 1) == 0) {
        st += 3;
        if (++k > 63) {
          enter_error_state(d);
          return;
        }
      }
      int32_t value = 0;
      if (!decode_ac_value(d, area, k, kx, value)) return;
      block[natural_order[k]] = static_cast<int16_t>(value);
    }
  }
}

// G.2: DC differences of the point-transformed values.
void ArithmeticDecoder::decode_dc_first(Decompressor& d, CoefBlock** blocks) {
  for (int32_t b = 0; b < d.mcu_total_blocks; ++b) {
    const int32_t ci = d.mcu_block_owner[b];
    int32_t difference = 0;
    if (!decode_dc_difference(d, ci, difference)) return;
    last_dc[ci] = (last_dc[ci] + difference) & 0xFFFF;
    (*blocks[b])[0] = static_cast<int16_t>(static_cast<uint32_t>(last_dc[ci]) << d.Al);
  }
}

// G.2: one more bit of each DC coefficient, coded at the fixed half probability.
void ArithmeticDecoder::decode_dc_refine(Decompressor& d, CoefBlock** blocks) {
  const auto p1 = static_cast<int16_t>(1 << d.Al);
  for (int32_t b = 0; b < d.mcu_total_blocks; ++b) {
    if (decode(d, &fixed_bin) != 0) (*blocks[b])[0] = static_cast<int16_t>((*blocks[b])[0] | p1);
  }
}

// G.2: the first scan of a band of one component.
void ArithmeticDecoder::decode_ac_first(Decompressor& d, CoefBlock** blocks) {
  CoefBlock& block = *blocks[0];
  const int32_t t = d.scan_components[0]->ac_table_no;
  uint8_t* const area = ac_stats[t];
  const int kx = d.arith_ac_split[t];
  for (int k = d.Ss; k <= d.Se; ++k) {
    uint8_t* st = area + 3 * (k - 1);
    if (decode(d, st) != 0) break;  // end of band
    while (decode(d, st + 1) == 0) {
      st += 3;
      if (++k > d.Se) {
        enter_error_state(d);
        return;
      }
    }
    int32_t value = 0;
    if (!decode_ac_value(d, area, k, kx, value)) return;
    block[natural_order[k]] = static_cast<int16_t>(static_cast<uint32_t>(value) << d.Al);
  }
}

// G.2: refinement of a band. Coefficients that
// are already non-zero get a correction bit; zero ones may become +-1 at bit Al. The end of
// band can only come after the last coefficient the earlier scans made non-zero (EOBx).
void ArithmeticDecoder::decode_ac_refine(Decompressor& d, CoefBlock** blocks) {
  CoefBlock& block = *blocks[0];
  uint8_t* const area = ac_stats[d.scan_components[0]->ac_table_no];
  const int32_t p1 = 1 << d.Al;
  const int32_t m1 = -1 * (1 << d.Al);

  int eobx = d.Se;
  while (eobx > 0 && block[natural_order[eobx]] == 0) --eobx;

  for (int k = d.Ss; k <= d.Se; ++k) {
    uint8_t* st = area + 3 * (k - 1);
    if (k > eobx && decode(d, st) != 0) break;  // end of band
    for (;;) {
      int16_t& coef = block[natural_order[k]];
      if (coef != 0) {
        if (decode(d, st + 2) != 0) coef = static_cast<int16_t>(coef + (coef < 0 ? m1 : p1));
        break;
      }
      if (decode(d, st + 1) != 0) {
        coef = static_cast<int16_t>(decode(d, &fixed_bin) != 0 ? m1 : p1);
        break;
      }
      st += 3;
      if (++k > d.Se) {
        enter_error_state(d);
        return;
      }
    }
  }
}

EntropyDecoder* create_arithmetic_decoder(Decompressor& d) {
  auto* decoder = pool_new<ArithmeticDecoder>(d, pool_image);
  if (d.progressive) {
    d.coef_status = pool_array<int32_t[64]>(d, pool_image, static_cast<size_t>(d.component_count));
    for (int32_t c = 0; c < d.component_count; ++c) {
      for (int32_t& status : d.coef_status[c]) status = -1;
    }
  }
  return decoder;
}

}  // namespace plorvex
