#include "codec/simd/huffman_block_coder_sse2.h"

#ifdef PLORVEX_HAVE_SSE2_BLOCK_CODER

#include <emmintrin.h>

#include <bit>
#include <cstring>

#include "codec/common/error_manager.h"

// Compiled for SSE2 even where the build's baseline lacks it (32-bit x86): it runs only after
// the processor has been found to have it.
#if defined(__GNUC__) || defined(__clang__)
#define PLORVEX_SSE2 __attribute__((target("sse2")))
#define PLORVEX_SSE2_INLINE __attribute__((target("sse2"), always_inline)) inline
#define PLORVEX_ALWAYS_INLINE __attribute__((always_inline)) inline
#else
#define PLORVEX_SSE2
#define PLORVEX_SSE2_INLINE inline
#define PLORVEX_ALWAYS_INLINE inline
#endif

namespace plorvex {

namespace {

constexpr int symbol_zero_run = 0xF0;  // sixteen zero coefficients (ZRL)
constexpr int symbol_end_of_block = 0x00;
constexpr int max_ac_category = 15;  // category 16 would name another symbol's number

// A 64-bit accumulator: bits enter at the right, and whole 32-bit words leave from the left
// once 32 or more are pending, so that at most 31 remain before each addition of at most 32.
// Its low 32 bits are always the last 32 bits of the stream, as in the portable 32-bit buffer.
class BitWriter {
 public:
  explicit BitWriter(const BlockBits& bits) : out_(bits.out), acc_(bits.bit_buffer), count_(bits.bit_count) {}

  PLORVEX_ALWAYS_INLINE void put(uint32_t value, int n) {
    acc_ = (acc_ << n) | value;
    count_ += n;
    if (count_ >= 32) {
      count_ -= 32;
      put_word(static_cast<uint32_t>(acc_ >> count_));
    }
  }

  // Leaves 0 to 15 bits pending, as the portable coder's two-byte writes do.
  void finish(BlockBits& bits) {
    while (count_ > 15) {
      count_ -= 16;
      put_byte(static_cast<uint8_t>(acc_ >> (count_ + 8)));
      put_byte(static_cast<uint8_t>(acc_ >> count_));
    }
    bits.out = out_;
    bits.bit_buffer = static_cast<uint32_t>(acc_);
    bits.bit_count = count_;
  }

 private:
  PLORVEX_ALWAYS_INLINE void put_byte(uint8_t value) {
    *out_++ = value;
    if (value == 0xFF) *out_++ = 0;  // byte stuffing, T.81 B.1.1.5
  }

  // Four bytes, most significant first; one store unless a byte is 0xFF.
  PLORVEX_ALWAYS_INLINE void put_word(uint32_t word) {
    const uint32_t inverted = ~word;  // a 0xFF byte of word is a zero byte here
    if (((inverted - 0x01010101u) & ~inverted & 0x80808080u) == 0) {
      const uint32_t big_endian = __builtin_bswap32(word);
      std::memcpy(out_, &big_endian, 4);
      out_ += 4;
      return;
    }
    put_byte(static_cast<uint8_t>(word >> 24));
    put_byte(static_cast<uint8_t>(word >> 16));
    put_byte(static_cast<uint8_t>(word >> 8));
    put_byte(static_cast<uint8_t>(word));
  }

  uint8_t* out_;
  uint64_t acc_;
  int count_;
};

PLORVEX_ALWAYS_INLINE void put_symbol(Compressor& c, BitWriter& writer, const HuffCodeTable& table,
                                      int symbol) {
  const int length = table.lengths[symbol];
  if (length == 0) [[unlikely]]
    fatal(c, msg_dct_coefficient_out_of_range);
  writer.put(table.codes[symbol], length);
}

// Zigzag positions 8g .. 8g + 7 (T.81 Figure A.6) as one vector, one insert each (the
// compiler builds worse code from a list of eight values).
template <int G>
PLORVEX_SSE2_INLINE __m128i zigzag_group(const int16_t* coef) {
  constexpr const int32_t* o = natural_order + 8 * G;
  __m128i v = _mm_cvtsi32_si128(static_cast<uint16_t>(coef[o[0]]));
  v = _mm_insert_epi16(v, coef[o[1]], 1);
  v = _mm_insert_epi16(v, coef[o[2]], 2);
  v = _mm_insert_epi16(v, coef[o[3]], 3);
  v = _mm_insert_epi16(v, coef[o[4]], 4);
  v = _mm_insert_epi16(v, coef[o[5]], 5);
  v = _mm_insert_epi16(v, coef[o[6]], 6);
  return _mm_insert_epi16(v, coef[o[7]], 7);
}

// The coefficients in zigzag order, prepared for emission: magnitudes, extra bits (the value,
// or value - 1 for a negative one, whose low s bits T.81 F.1.2.2 appends) and the positions
// that are non-zero.
struct ZigzagBlock {
  alignas(16) uint16_t magnitudes[64];
  alignas(16) uint16_t extra_bits[64];
  uint64_t nonzero;
};

template <int G>
PLORVEX_SSE2_INLINE uint32_t prepare_pair(const int16_t* coef, ZigzagBlock& z) {
  const __m128i v0 = zigzag_group<G>(coef);
  const __m128i v1 = zigzag_group<G + 1>(coef);
  const __m128i s0 = _mm_srai_epi16(v0, 15);
  const __m128i s1 = _mm_srai_epi16(v1, 15);
  _mm_store_si128(reinterpret_cast<__m128i*>(z.magnitudes + 8 * G), _mm_sub_epi16(_mm_xor_si128(v0, s0), s0));
  _mm_store_si128(reinterpret_cast<__m128i*>(z.magnitudes + 8 * G + 8),
                  _mm_sub_epi16(_mm_xor_si128(v1, s1), s1));
  _mm_store_si128(reinterpret_cast<__m128i*>(z.extra_bits + 8 * G), _mm_add_epi16(v0, s0));
  _mm_store_si128(reinterpret_cast<__m128i*>(z.extra_bits + 8 * G + 8), _mm_add_epi16(v1, s1));
  const __m128i zero = _mm_setzero_si128();
  const __m128i is_zero = _mm_packs_epi16(_mm_cmpeq_epi16(v0, zero), _mm_cmpeq_epi16(v1, zero));
  return ~static_cast<uint32_t>(_mm_movemask_epi8(is_zero)) & 0xFFFFu;
}

PLORVEX_SSE2_INLINE void prepare_zigzag(const int16_t* coef, ZigzagBlock& z) {
  const uint64_t mask = uint64_t{prepare_pair<0>(coef, z)} | (uint64_t{prepare_pair<2>(coef, z)} << 16) |
                        (uint64_t{prepare_pair<4>(coef, z)} << 32) |
                        (uint64_t{prepare_pair<6>(coef, z)} << 48);
  z.nonzero = mask & ~uint64_t{1};  // position 0 is the DC coefficient
}

}  // namespace

PLORVEX_SSE2 void encode_block_sse2(Compressor& c, BlockBits& bits, const CoefBlock& block, int32_t last_dc,
                                    const HuffCodeTable& dc_table, const HuffCodeTable& ac_table) {
  ZigzagBlock z;
  prepare_zigzag(block.coef, z);
  BitWriter writer(bits);

  // DC difference, T.81 F.1.2.1; computed in 32 bits, so its category reaches 16.
  const int32_t diff = static_cast<int32_t>(block.coef[0]) - last_dc;
  const int32_t sign = diff >> 31;
  const int dc_s = std::bit_width(static_cast<uint32_t>((diff ^ sign) - sign));
  put_symbol(c, writer, dc_table, dc_s);
  if (dc_s != 0) writer.put(static_cast<uint32_t>(diff + sign) & ((1u << dc_s) - 1), dc_s);

  // AC coefficients, T.81 F.1.2.2, jumping from one non-zero position to the next.
  uint64_t mask = z.nonzero;
  int last = 0;  // zigzag position of the previous non-zero coefficient
  while (mask != 0) {
    const int k = std::countr_zero(mask);
    mask &= mask - 1;
    int run = k - last - 1;
    last = k;
    while (run > 15) {
      put_symbol(c, writer, ac_table, symbol_zero_run);
      run -= 16;
    }
    const int s = std::bit_width(static_cast<unsigned>(z.magnitudes[k]));
    if (s > max_ac_category) [[unlikely]]
      fatal(c, msg_dct_coefficient_out_of_range);
    const int symbol = (run << 4) + s;
    const int length = ac_table.lengths[symbol];
    if (length == 0) [[unlikely]]
      fatal(c, msg_dct_coefficient_out_of_range);
    // Code and extra bits together: at most 16 + 15 bits.
    writer.put((ac_table.codes[symbol] << s) | (z.extra_bits[k] & ((1u << s) - 1)), length + s);
  }
  if (last < 63) put_symbol(c, writer, ac_table, symbol_end_of_block);
  writer.finish(bits);
}

}  // namespace plorvex

#endif  // PLORVEX_HAVE_SSE2_BLOCK_CODER
