#pragma once

// A plain model of the arithmetic encoder of ITU T.81 Annex D, written straight from its
// flowchart procedures (a byte buffer whose last byte a carry may still raise, a
// count of stacked 0xFF bytes, final zero bytes discarded). Tests use it to write any
// sequence of binary decisions, including ones no valid image gives, and as an independent
// expectation for the codec's own encoder. Bins are bytes as in the codec: state index in
// the low 7 bits, MPS in bit 7.

#include <cstdint>
#include <utility>
#include <vector>

#include "codec/common/arithmetic_states.h"

namespace plorvex::test {

class ReferenceArithmeticWriter {
 public:
  ReferenceArithmeticWriter() { init(); }

  // Code_LPS / Code_MPS with Renorm_e.
  void code(uint8_t& bin, int value) {
    const uint32_t entry = arith_states[bin & 0x7F];
    const int32_t qe = state_qe(entry);
    const int mps = bin >> 7;
    a_ -= qe;
    if (value != mps) {  // Code_LPS
      if (a_ >= qe) {
        c_ += a_;
        a_ = qe;
      }
      const int new_mps = state_switches_mps(entry) ? 1 - mps : mps;
      bin = static_cast<uint8_t>(new_mps << 7 | state_next_lps(entry));
    } else {  // Code_MPS
      if (a_ >= 0x8000) return;
      if (a_ < qe) {
        c_ += a_;
        a_ = qe;
      }
      bin = static_cast<uint8_t>(mps << 7 | state_next_mps(entry));
    }
    while (a_ < 0x8000) {
      a_ <<= 1;
      c_ <<= 1;
      if (--ct_ == 0) {
        byte_out();
        ct_ = 8;
      }
    }
  }

  // Flush and the bytes of the segment so far; then starts a new segment.
  // keep_final_zeros shows what the flush itself produced before zero bytes are discarded.
  std::vector<uint8_t> finish(bool keep_final_zeros = false) {
    // Clear_final_bits: the value in the final interval with the most trailing zeros.
    int64_t t = (c_ + a_ - 1) & 0xFFFF0000;
    if (t < c_) t += 0x8000;
    c_ = t << ct_;
    byte_out();
    c_ <<= 8;
    byte_out();
    // Discard_final_zeros, but never the stuffed zero that follows a 0xFF.
    while (!keep_final_zeros && buffer_.size() > 1 && buffer_.back() == 0 &&
           buffer_[buffer_.size() - 2] != 0xFF) {
      buffer_.pop_back();
    }
    segment_.insert(segment_.end(), buffer_.begin() + 1, buffer_.end());
    std::vector<uint8_t> out = segment_;
    segment_.clear();
    init();
    return out;
  }

 private:
  // Initenc; the buffer starts with a dummy byte standing before the segment.
  void init() {
    a_ = 0x10000;
    c_ = 0;
    ct_ = 11;
    st_ = 0;
    buffer_.assign(1, 0);
  }

  // Byte_out with Output_stacked_zeros, Output_stacked_0xFFs and Stuff_0.
  void byte_out() {
    const int64_t t = c_ >> 19;
    if (t > 0xFF) {
      ++buffer_.back();
      if (buffer_.back() == 0xFF && buffer_.size() > 1) buffer_.push_back(0);  // Stuff_0
      for (; st_ > 0; --st_) buffer_.push_back(0);
      buffer_.push_back(static_cast<uint8_t>(t & 0xFF));
    } else if (t == 0xFF) {
      ++st_;
    } else {
      for (; st_ > 0; --st_) buffer_.insert(buffer_.end(), {0xFF, 0});
      buffer_.push_back(static_cast<uint8_t>(t));
    }
    c_ &= 0x7FFFF;
  }

  int64_t a_ = 0;
  int64_t c_ = 0;
  int ct_ = 0;
  int st_ = 0;
  std::vector<uint8_t> buffer_;
  std::vector<uint8_t> segment_;
};

// The statistics of one DC and one AC table in the codec's bin layout, and the fixed bin.
struct Bins {
  uint8_t dc[64] = {};
  uint8_t ac[256] = {};
  uint8_t fixed = fixed_state;
  void reset() { *this = Bins{}; }
};

// The context model of T.81 F.1.4 with explicit bins, so that a test states which
// decisions it expects.

// The magnitude decisions shared by DC and AC values (T.81 F.1.4.4.1.3):
// first at `first`, the categories from `categories` on, their bits 14 higher.
inline void code_magnitude(ReferenceArithmeticWriter& w, uint8_t* first, uint8_t* categories, int magnitude,
                           bool ac) {
  const int v = magnitude - 1;
  uint8_t* st = first;
  if (v == 0) {
    w.code(*st, 0);
    return;
  }
  w.code(*st, 1);
  int m = 1;
  if (ac) {
    // AC: a second decision at the same bin tells 1 from larger magnitudes.
    if (v >> 1 == 0) {
      w.code(*st, 0);
      return;
    }
    w.code(*st, 1);
    m = 2;
    st = categories;
    for (int rest = v >> 2; rest != 0; rest >>= 1) {
      w.code(*st++, 1);
      m <<= 1;
    }
  } else {
    st = categories;
    for (int rest = v >> 1; rest != 0; rest >>= 1) {
      w.code(*st++, 1);
      m <<= 1;
    }
  }
  w.code(*st, 0);
  for (uint8_t* bits = st + 14; (m >>= 1) != 0;) w.code(*bits, (v & m) != 0 ? 1 : 0);
}

// A DC difference in the given conditioning context (0, 4, 8, 12 or 16).
inline void code_dc(ReferenceArithmeticWriter& w, Bins& bins, int context, int diff) {
  uint8_t* s0 = bins.dc + context;
  if (diff == 0) {
    w.code(*s0, 0);
    return;
  }
  w.code(*s0, 1);
  const int sign = diff < 0 ? 1 : 0;
  w.code(s0[1], sign);
  code_magnitude(w, s0 + 2 + sign, bins.dc + 20, sign != 0 ? -diff : diff, false);
}

// The non-zero AC value at zigzag position k, after its "not zero" decision.
inline void code_ac_value(ReferenceArithmeticWriter& w, Bins& bins, int k, int kx, int value) {
  w.code(bins.fixed, value < 0 ? 1 : 0);
  code_magnitude(w, bins.ac + 3 * (k - 1) + 2, bins.ac + (k <= kx ? 189 : 217), value < 0 ? -value : value,
                 true);
}

// A whole sequential block: DC difference, then the AC values given by zigzag position.
inline void code_sequential_block(ReferenceArithmeticWriter& w, Bins& bins, int dc_context, int diff,
                                  const std::vector<std::pair<int, int>>& ac, int kx = 5) {
  code_dc(w, bins, dc_context, diff);
  int k = 1;
  for (const auto& [position, value] : ac) {
    w.code(bins.ac[3 * (k - 1)], 0);
    for (; k < position; ++k) w.code(bins.ac[3 * (k - 1) + 1], 0);
    w.code(bins.ac[3 * (k - 1) + 1], 1);
    code_ac_value(w, bins, k, kx, value);
    ++k;
  }
  if (k <= 63) w.code(bins.ac[3 * (k - 1)], 1);
}

}  // namespace plorvex::test
