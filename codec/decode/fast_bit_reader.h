#pragma once

// The bit reader of the Huffman decoders' fast paths: a 64-bit accumulator refilled up to
// eight bytes at a time straight from the source window, for stretches of data that hold
// no marker. The held bits sit at the top of the accumulator, so that a lookup is one shift
// and using bits another; the bits below them are zero or the next byte's own bits. Anything unusual (a 0xFF
// not followed by 0x00, the window's end, a bad code) makes an operation return false; the caller then gives
// up without changing any state, and the general path decodes the same MCU again, writing the same values and
// emitting the warnings.

#include <bit>
#include <cstdint>
#include <cstring>

#include "codec/decode/huffman_bit_reader.h"
#include "codec/decode/huffman_decode_table.h"
#include "codec/decode/source_manager.h"

namespace plorvex {

// The bits the general path's refill adds when it holds `held`: whole bytes until it holds
// at least refill_target_bits.
constexpr int general_refill_bits(int held) { return ((refill_target_bits + 7 - held) >> 3) << 3; }

// after[code_and_value_row(code, size) + held]: the bits the general path holds after the lookahead of a
// code of `code` bits (refilling when it holds fewer than lookahead_bits), the code, and a
// request for `size` value bits (refilling when it holds fewer). The count held comes last:
// each symbol's count waits for the one before, and this way it adds only to an index
// already made from the symbol (or kept with it in a table entry).
constexpr int code_and_value_row(int code, int size) { return (code * 16 + size) * (32 + 1); }
struct CodeAndValueSteps {
  int8_t after[code_and_value_row(lookahead_bits + 1, 0)];
  constexpr CodeAndValueSteps() : after() {
    for (int held = 0; held <= 32; ++held) {
      for (int code = 0; code <= lookahead_bits; ++code) {
        for (int size = 0; size < 16; ++size) {
          int h = held < lookahead_bits ? held + general_refill_bits(held) : held;
          h -= code;
          if (h < size) h += general_refill_bits(h);
          after[code_and_value_row(code, size) + held] = static_cast<int8_t>(h - size);
        }
      }
    }
  }
};
inline constexpr CodeAndValueSteps code_and_value_steps{};

// The number of bits the general path's BitReader would hold at the same point of the
// data. That reader refills only when it lacks bits, by whole bytes until it holds at least
// refill_target_bits, so its count follows from the requests alone.
//
// Invariant: the fast reader has taken exactly (its bits - these bits) / 8 whole bytes more
// from the source than the general path would have, so the byte position it hands back at
// the end of an MCU, and therefore at the end of a scan (where the marker reader counts the
// bytes left before the next marker), equals the general path's.
class GeneralPathBits {
 public:
  explicit GeneralPathBits(int held) : held_(held) {}
  int held() const { return held_; }
  // The general path asks for n bits: get_bits(n), or n = lookahead_bits for the
  // lookahead of decode_symbol, which refills in the same way when it lacks them.
  void ask(int n) {
    if (held_ < n) held_ += general_refill_bits(held_);
  }
  void use(int n) { held_ -= n; }
  // The lookahead of a code of at most lookahead_bits bits, the code and then a request
  // for its `size` value bits, in one step: a table lookup, since whether either request
  // refills is unpredictable.
  void use_code_and_value(int code, int size) { use_code_and_value_row(code_and_value_row(code, size)); }
  void use_code_and_value_row(int row) { held_ = code_and_value_steps.after[row + held_]; }
  // n reads of one bit each, one after the other (correction bits): a read that finds no
  // bit refills from 0 to 32.
  void use_one_by_one(int n) {
    if (n <= held_) {
      held_ -= n;
    } else {
      held_ = (held_ - n) & 31;
    }
  }

 private:
  int held_;
};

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

// The decoding steps are forced inline: called from several loops, they would otherwise
// become calls in the hottest of them.
class FastBitReader {
 public:
  FastBitReader(const BitReader& bits, const SourceManager& source)
      : acc_((uint64_t{bits.bit_buffer} << 32) << (32 - bits.bit_count)),  // bit_count <= 32
        count_(bits.bit_count),
        general_(bits.bit_count),
        start_(source.next_byte),
        p_(source.next_byte),
        end_(source.next_byte + source.bytes_left) {}

  // Tops the accumulator up to 56..63 bits; called with at most 56.
  bool refill() {
    if (take_whole_bytes()) return true;
    while (count_ < 56) {
      if (p_ == end_) return false;
      const uint64_t byte = *p_;
      if (byte == 0xFF) {
        if (end_ - p_ < 2 || p_[1] != 0) return false;
        p_ += 2;
      } else {
        ++p_;
      }
      acc_ |= byte << (56 - count_);
      count_ += 8;
    }
    return true;
  }

  // At least 32 bits held: enough for any code with its value bits.
  bool ensure_32() { return count_ >= 32 || refill(); }

  // ensure_32 without a branch on the count, which is unpredictable: while the next eight
  // bytes hold no 0xFF it tops up whatever is held (taking no byte at 56 bits or more).
  bool top_up() { return take_whole_bytes() || ensure_32(); }

  // The next n bits (n in 1..25), without using them; needs count() >= n.
  uint32_t peek(int n) const { return static_cast<uint32_t>(acc_ >> (64 - n)); }

  // Uses n bits that the general path reads as one request of n bits.
  bool get_bits(int n, int32_t& value) {
    if (!ask(n)) return false;
    value = static_cast<int32_t>(peek(n));
    drop(n);
    general_.use(n);
    return true;
  }

  // Uses n bits (n in 1..max_one_by_one) that the general path reads one at a time. Its
  // refills on the way may take up to 31 bits beyond them, which must be held here too.
  static constexpr int max_one_by_one = 24;
  bool get_bits_one_by_one(int n, uint32_t& value) {
    if (count_ < n + 31 && !refill()) return false;
    value = peek(n);
    drop(n);
    general_.use_one_by_one(n);
    return true;
  }

  // A whole code and its value bits found by one lookup of the combined AC table: the
  // general path decodes the code (after the lookahead's refill) and asks for the value.
  bool use_code_and_value(int code_bits, int value_bits) {
    return use_code_and_value_row(code_bits + value_bits, code_and_value_row(code_bits, value_bits));
  }
  // The same with the bits used and the steps' row found beforehand.
  bool use_code_and_value_row(int used_bits, int row) {
    drop(used_bits);
    general_.use_code_and_value_row(row);
    return count_ >= general_.held() || refill();
  }

  // A code of at most lookahead_bits found by a lookup: the general path's lookahead.
  void use_code(int code_bits) {
    general_.ask(lookahead_bits);
    drop(code_bits);
    general_.use(code_bits);
  }

  // decode_symbol of the general path. Needs count() >= 32.
  bool decode(const DerivedTable& t, int& symbol) {
    const int32_t entry = t.lookahead[peek(lookahead_bits)];
    if (entry != lookahead_miss) {
      use_code(entry >> 8);
      symbol = entry & 0xFF;
      return true;
    }
    general_.ask(lookahead_bits);
    int32_t code;
    if (!get_bits(lookahead_bits + 1, code)) return false;
    int length = lookahead_bits + 1;
    while (code > t.max_code[length]) {
      int32_t bit;
      if (!get_bits(1, bit)) return false;
      code = (code << 1) | bit;
      ++length;
    }
    if (length > max_code_length) return false;
    symbol = t.source->symbols[(code + t.value_offset[length]) & 0xFF];
    return true;
  }

  // A DC difference: its category by decode(), then the extended value bits. Needs
  // count() >= 32.
  bool decode_dc(const DerivedTable& t, int32_t& diff) {
    int s;
    if (!decode(t, s)) return false;
    diff = 0;
    if (s != 0) {
      if (!get_bits(s, diff)) return false;
      diff = extend(diff, s);
    }
    return true;
  }

  // One AC symbol (run << 4 | size) and its extended value, 0 when the size is 0: the
  // combined table when the code has at most lookahead_bits bits, else decode() and the
  // value bits. Needs count() >= 32.
  [[gnu::always_inline]] bool decode_ac(const DerivedTable& t, int& rs, int32_t& value) {
    return decode_ac_entry(t, t.fast_ac[peek(fast_ac_bits)], rs, value);
  }

  // decode_ac with top_up in between its lookup and the rest: the lookup needs only the
  // bits already held, so it does not wait for the refill, and each symbol's lookup waits
  // only for the one before.
  [[gnu::always_inline]] bool top_up_and_decode_ac(const DerivedTable& t, int& rs, int32_t& value) {
    if (count_ < fast_ac_bits && !refill()) [[unlikely]]
      return false;
    const int32_t entry = t.fast_ac[peek(fast_ac_bits)];
    return top_up() && decode_ac_entry(t, entry, rs, value);
  }

 private:
  // decode_ac after the lookup of the combined table, the count topped up to 32 or more.
  [[gnu::always_inline]] bool decode_ac_entry(const DerivedTable& t, int32_t entry, int& rs, int32_t& value) {
    const int used = entry & fast_ac_used_mask;
    if (used != 0 && (entry & fast_ac_value_missing) == 0) {
      // Code and value bits in one step; the general path reads the value separately.
      rs = (entry >> 8) & 0xFF;
      const int size = rs & 15;
      value = entry >> 16;
      return use_code_and_value(used - size, size);
    }
    if (used != 0) {
      use_code(used);
      rs = (entry >> 8) & 0xFF;
    } else if (!decode(t, rs)) {
      return false;
    }
    const int size = rs & 15;
    value = 0;
    if (size != 0) {
      if (!get_bits(size, value)) return false;
      value = extend(value, size);
    }
    return true;
  }

 public:
  // Hands the state back: the whole bytes read beyond the general path return to the
  // window. Every byte read here was a plain byte or a stuffed pair 0xFF 0x00, so the
  // pairs are recognised from the end.
  void commit(BitReader& bits, SourceManager& source) {
    for (int extra = (count_ - general_.held()) >> 3; extra > 0; --extra) {
      p_ -= (p_ - start_ >= 2 && p_[-1] == 0 && p_[-2] == 0xFF) ? 2 : 1;
    }
    source.bytes_left -= static_cast<size_t>(p_ - start_);
    source.next_byte = p_;
    // The general path's bits at the low end, held <= 32.
    bits.bit_buffer = static_cast<uint32_t>((acc_ >> 32) >> (32 - general_.held()));
    bits.bit_count = general_.held();
  }

 private:
  // The common refill: as many whole bytes as fit (none at 56 bits or more) from the next
  // eight when they hold no 0xFF, so that no byte needs unstuffing.
  bool take_whole_bytes() {
    if (end_ - p_ < 8) [[unlikely]]
      return false;
    const uint64_t w = load_big_endian(p_);
    if (has_ff_byte(w)) [[unlikely]]
      return false;
    // Every bit of w goes in below the held ones; the whole bytes among them are taken,
    // which brings the count to 56..63 with the same low three bits.
    acc_ |= w >> count_;
    p_ += (63 - count_) >> 3;
    count_ |= 56;
    return true;
  }

  void drop(int n) {
    acc_ <<= n;
    count_ -= n;
  }

  // The general path asks for n bits; the accumulator must then hold its bits, plus
  // `ahead` bits already taken from it beyond the general path's position.
  bool ask_general(int n, int ahead) {
    general_.ask(n);
    return count_ + ahead >= general_.held() || refill();
  }
  bool ask(int n) { return ask_general(n, 0); }

  uint64_t acc_;
  int count_;  // valid bits at the top end of acc_
  GeneralPathBits general_;
  const uint8_t* start_;
  const uint8_t* p_;
  const uint8_t* end_;
};

}  // namespace plorvex
