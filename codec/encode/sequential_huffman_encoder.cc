// Sequential Huffman encoder (T.81 F.1.2): codes the blocks of one baseline or
// extended-sequential scan, or counts the symbols it would emit so that optimal tables can
// be built for the scan.

#include <cstring>
#include <utility>

#include "codec/encode/destination.h"
#include "codec/encode/entropy_encoder.h"
#include "codec/encode/huffman_tables.h"
#include "codec/simd/huffman_block_coder_sse2.h"
#include "codec/simd/processor_features.h"

// The block coder is one straight sequence; its small helpers must not become calls.
#if defined(__GNUC__)
#define PLORVEX_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define PLORVEX_ALWAYS_INLINE inline
#endif

namespace plorvex {

namespace {

constexpr int symbol_zero_run = 0xF0;  // sixteen zero coefficients (ZRL)
constexpr int symbol_end_of_block = 0x00;
constexpr int max_gathered_dc_category = 11;  // T.81 F.1.2.1: 8-bit samples
constexpr int max_gathered_ac_category = 10;
constexpr int max_ac_category = 15;  // category 16 would name another symbol's number

// Largest output of one block: up to 15 pending bits, a 16-bit DC code with 16 extra bits,
// 63 AC codes of 16 bits with 16 extra bits each, three ZRL codes, and a stuffed 0x00 after
// every byte. A restart marker's flush is far smaller.
constexpr uint32_t max_block_bits = 15 + 32 + 63 * 32 + 3 * 16;
constexpr uint32_t max_block_bytes = 2 * ((max_block_bits + 7) / 8);
// Also the direct-write threshold: with this much room the destination cannot overflow.
constexpr uint32_t staging_size = 1024;
static_assert(staging_size >= max_block_bytes);

// Working copy of the output state during one encode_mcu or finish_pass call; committed only
// when the whole call succeeded.
struct McuWriteState {
  uint8_t* next_byte;
  uint32_t free_bytes;
  uint32_t bit_buffer;  // pending bits, right-aligned
  int bit_count;
  int32_t last_dc[max_scan_components];
  Compressor* compressor;
};

// Places bytes either straight into the destination's buffer or into the staging area.
// Bits are added at most 16 at a time; two bytes go out as soon as more than 15 are pending.
class ByteSink {
 public:
  ByteSink(McuWriteState& state, uint8_t* staging)
      : state_(state),
        start_(state.free_bytes >= staging_size ? state.next_byte : staging),
        out_(start_),
        bit_buffer_(state.bit_buffer),
        bit_count_(state.bit_count) {}

  PLORVEX_ALWAYS_INLINE void put_bits(uint32_t bits, int count) {
    bit_buffer_ = (bit_buffer_ << count) | bits;
    bit_count_ += count;
    if (bit_count_ > 15) {
      bit_count_ -= 16;
      put_byte(static_cast<uint8_t>(bit_buffer_ >> (bit_count_ + 8)));
      put_byte(static_cast<uint8_t>(bit_buffer_ >> bit_count_));
    }
  }

  // Completes the last partial byte with 1-bits and drops whatever remains.
  void flush() {
    put_bits(0x7F, 7);
    if (bit_count_ >= 8) put_byte(static_cast<uint8_t>(bit_buffer_ >> (bit_count_ - 8)));
    bit_buffer_ = 0;
    bit_count_ = 0;
  }

  // Hands the bytes to the destination; false when it refused to take them.
  bool commit() {
    state_.bit_buffer = bit_buffer_;
    state_.bit_count = bit_count_;
    uint32_t produced = static_cast<uint32_t>(out_ - start_);
    if (start_ == state_.next_byte) {
      state_.next_byte += produced;
      state_.free_bytes -= produced;
      return state_.free_bytes != 0 || refill(state_);
    }
    const uint8_t* from = start_;
    while (produced > 0) {
      const uint32_t piece = produced < state_.free_bytes ? produced : state_.free_bytes;
      std::memcpy(state_.next_byte, from, piece);
      state_.next_byte += piece;
      state_.free_bytes -= piece;
      from += piece;
      produced -= piece;
      if (state_.free_bytes == 0 && !refill(state_)) return false;
    }
    return true;
  }

#ifdef PLORVEX_HAVE_SSE2_BLOCK_CODER
  // Lends the output position and bit state to the vector block coder, which writes the
  // same bytes and leaves the same state as put_bits would.
  void code_block_sse2(Compressor& c, const CoefBlock& block, int32_t last_dc, const HuffCodeTable& dc_table,
                       const HuffCodeTable& ac_table) {
    BlockBits bits{out_, bit_buffer_, bit_count_};
    encode_block_sse2(c, bits, block, last_dc, dc_table, ac_table);
    out_ = bits.out;
    bit_buffer_ = bits.bit_buffer;
    bit_count_ = bits.bit_count;
  }
#endif

  // Asks the destination for room and rereads its position.
  static bool refill(McuWriteState& state) {
    DestinationManager& dest = *state.compressor->destination;
    dest.next_byte = state.next_byte;
    dest.free_bytes = 0;
    if (!dest.empty(*state.compressor)) return false;
    state.next_byte = dest.next_byte;
    state.free_bytes = dest.free_bytes;
    return true;
  }

 private:
  PLORVEX_ALWAYS_INLINE void put_byte(uint8_t value) {
    *out_++ = value;
    if (value == 0xFF) *out_++ = 0;  // byte stuffing, T.81 B.1.1.5
  }

  McuWriteState& state_;
  uint8_t* start_;
  uint8_t* out_;
  uint32_t bit_buffer_;
  int bit_count_;
};

bool put_marker_byte(McuWriteState& state, uint8_t value) {
  *state.next_byte++ = value;
  return --state.free_bytes != 0 || ByteSink::refill(state);
}

// Appends the code of a symbol; a symbol the table cannot code would make the decoder read
// other coefficients, so it stops the job.
PLORVEX_ALWAYS_INLINE void put_symbol(Compressor& c, ByteSink& sink, const HuffCodeTable& table, int symbol) {
  const int length = table.lengths[symbol];
  if (length == 0) [[unlikely]]
    fatal(c, msg_dct_coefficient_out_of_range);
  sink.put_bits(table.codes[symbol], length);
}

PLORVEX_ALWAYS_INLINE uint32_t low_bits(int32_t value, int count) {
  return static_cast<uint32_t>(value) & ((1u << count) - 1);
}

struct AcCoder {
  Compressor& c;
  ByteSink& sink;
  const HuffCodeTable& table;
  const CoefBlock& block;
  int run;

  // One zigzag position; the index is a constant so the caller's sequence unrolls fully.
  template <int K>
  PLORVEX_ALWAYS_INLINE void code() {
    const int32_t v = block.coef[natural_order[K]];
    if (v == 0) {
      ++run;
      return;
    }
    const int32_t sign = v >> 31;  // all ones for negative values
    const int s = bit_length_table[(v ^ sign) - sign];
    while (run > 15) {
      put_symbol(c, sink, table, symbol_zero_run);
      run -= 16;
    }
    if (s > max_ac_category) [[unlikely]]
      fatal(c, msg_dct_coefficient_out_of_range);
    put_symbol(c, sink, table, (run << 4) + s);
    sink.put_bits(low_bits(v + sign, s), s);  // v - 1 for negative values
    run = 0;
  }

  template <int... K>
  PLORVEX_ALWAYS_INLINE void code_positions(std::integer_sequence<int, K...>) {
    (code<K + 1>(), ...);
  }
};

// T.81 F.1.2.1 and F.1.2.2: one block, the DC difference and then the AC run/size symbols.
void code_block(Compressor& c, ByteSink& sink, const CoefBlock& block, int32_t last_dc,
                const HuffCodeTable& dc_table, const HuffCodeTable& ac_table) {
  const int32_t diff = static_cast<int32_t>(block.coef[0]) - last_dc;
  const int32_t sign = diff >> 31;
  const int s = bit_length_table[(diff ^ sign) - sign];
  put_symbol(c, sink, dc_table, s);
  if (s != 0) sink.put_bits(low_bits(diff + sign, s), s);

  AcCoder ac{c, sink, ac_table, block, 0};
  ac.code_positions(std::make_integer_sequence<int, 63>{});
  if (ac.run > 0) put_symbol(c, sink, ac_table, symbol_end_of_block);
}

using BlockCoder = void (*)(Compressor&, ByteSink&, const CoefBlock&, int32_t, const HuffCodeTable&,
                            const HuffCodeTable&);

#ifdef PLORVEX_HAVE_SSE2_BLOCK_CODER
void code_block_vector(Compressor& c, ByteSink& sink, const CoefBlock& block, int32_t last_dc,
                       const HuffCodeTable& dc_table, const HuffCodeTable& ac_table) {
  sink.code_block_sse2(c, block, last_dc, dc_table, ac_table);
}
#endif

// The vector block coder, where it is built and allowed, writes the same bytes.
BlockCoder select_block_coder(bool use_vector_kernel) {
#ifdef PLORVEX_HAVE_SSE2_BLOCK_CODER
  if (use_vector_kernel) return code_block_vector;
#else
  (void)use_vector_kernel;
#endif
  return code_block;
}

int significant_bits(uint32_t value) {
  int bits = 0;
  for (; value != 0; value >>= 1) ++bits;
  return bits;
}

class SequentialHuffmanEncoder final : public EntropyEncoder {
 public:
  void start_pass(Compressor& c, bool gather) override;
  bool encode_mcu(Compressor& c, const CoefBlock* const* blocks) override;
  void finish_pass(Compressor& c) override;

 private:
  bool encode_output(Compressor& c, const CoefBlock* const* blocks);
  bool encode_gather(Compressor& c, const CoefBlock* const* blocks);
  void finish_output(Compressor& c);
  void finish_gather(Compressor& c);
  McuWriteState working_state(Compressor& c) const;
  void commit(Compressor& c, const McuWriteState& state);

 public:
  bool gathering = false;
  uint32_t bit_buffer = 0;
  int bit_count = 0;
  int32_t last_dc[max_scan_components] = {};
  uint32_t restarts_left = 0;
  int next_restart_number = 0;
  HuffCodeTable* dc_code_tables[4] = {};
  HuffCodeTable* ac_code_tables[4] = {};
  SymbolCounts* dc_counts[4] = {};
  SymbolCounts* ac_counts[4] = {};
  bool use_vector_kernel = false;
  uint8_t staging[staging_size] = {};
};

void SequentialHuffmanEncoder::start_pass(Compressor& c, bool gather) {
  gathering = gather;
  use_vector_kernel = can_vector_encode_block();
  for (int i = 0; i < c.scan_component_count; ++i) {
    const ComponentInfo& comp = *c.scan_components[i];
    const int d = comp.dc_table_no;
    const int a = comp.ac_table_no;
    if (gather) {
      if (d < 0 || d > 3) fatal(c, msg_no_huff_table, {d});
      if (a < 0 || a > 3) fatal(c, msg_no_huff_table, {a});
      if (dc_counts[d] == nullptr) dc_counts[d] = pool_new<SymbolCounts>(c, pool_image);
      std::memset(dc_counts[d]->counts, 0, sizeof dc_counts[d]->counts);
      if (ac_counts[a] == nullptr) ac_counts[a] = pool_new<SymbolCounts>(c, pool_image);
      std::memset(ac_counts[a]->counts, 0, sizeof ac_counts[a]->counts);
    } else {
      build_code_table(c, true, d, &dc_code_tables[d]);
      build_code_table(c, false, a, &ac_code_tables[a]);
    }
    last_dc[i] = 0;
  }
  bit_buffer = 0;
  bit_count = 0;
  restarts_left = c.restart_mcus;
  next_restart_number = 0;
}

bool SequentialHuffmanEncoder::encode_mcu(Compressor& c, const CoefBlock* const* blocks) {
  return gathering ? encode_gather(c, blocks) : encode_output(c, blocks);
}

void SequentialHuffmanEncoder::finish_pass(Compressor& c) {
  if (gathering) {
    finish_gather(c);
  } else {
    finish_output(c);
  }
}

McuWriteState SequentialHuffmanEncoder::working_state(Compressor& c) const {
  McuWriteState state{c.destination->next_byte, c.destination->free_bytes, bit_buffer, bit_count, {}, &c};
  std::memcpy(state.last_dc, last_dc, sizeof last_dc);
  return state;
}

void SequentialHuffmanEncoder::commit(Compressor& c, const McuWriteState& state) {
  c.destination->next_byte = state.next_byte;
  c.destination->free_bytes = state.free_bytes;
  bit_buffer = state.bit_buffer;
  bit_count = state.bit_count;
  std::memcpy(last_dc, state.last_dc, sizeof last_dc);
}

bool SequentialHuffmanEncoder::encode_output(Compressor& c, const CoefBlock* const* blocks) {
  McuWriteState state = working_state(c);

  if (c.restart_mcus != 0 && restarts_left == 0) {
    ByteSink sink(state, staging);
    sink.flush();
    if (!sink.commit()) return false;
    if (!put_marker_byte(state, 0xFF)) return false;
    if (!put_marker_byte(state, static_cast<uint8_t>(0xD0 + next_restart_number))) return false;
    for (int i = 0; i < c.scan_component_count; ++i) state.last_dc[i] = 0;
  }

  const BlockCoder coder = select_block_coder(use_vector_kernel);
  for (int b = 0; b < c.mcu_total_blocks; ++b) {
    const int owner = c.mcu_block_owner[b];
    const ComponentInfo& comp = *c.scan_components[owner];
    ByteSink sink(state, staging);
    coder(c, sink, *blocks[b], state.last_dc[owner], *dc_code_tables[comp.dc_table_no],
          *ac_code_tables[comp.ac_table_no]);
    if (!sink.commit()) return false;
    state.last_dc[owner] = blocks[b]->coef[0];
  }

  commit(c, state);
  if (c.restart_mcus != 0) {
    if (restarts_left == 0) {
      restarts_left = c.restart_mcus;
      next_restart_number = (next_restart_number + 1) & 7;
    }
    --restarts_left;
  }
  return true;
}

void SequentialHuffmanEncoder::finish_output(Compressor& c) {
  McuWriteState state = working_state(c);
  ByteSink sink(state, staging);
  sink.flush();
  if (!sink.commit()) fatal(c, msg_cant_suspend);
  commit(c, state);
}

bool SequentialHuffmanEncoder::encode_gather(Compressor& c, const CoefBlock* const* blocks) {
  if (c.restart_mcus != 0) {
    if (restarts_left == 0) {
      for (int i = 0; i < c.scan_component_count; ++i) last_dc[i] = 0;
      restarts_left = c.restart_mcus;
    }
    --restarts_left;
  }
  for (int b = 0; b < c.mcu_total_blocks; ++b) {
    const int owner = c.mcu_block_owner[b];
    const ComponentInfo& comp = *c.scan_components[owner];
    int32_t* dc = dc_counts[comp.dc_table_no]->counts;
    int32_t* ac = ac_counts[comp.ac_table_no]->counts;
    const CoefBlock& block = *blocks[b];

    const int32_t diff = static_cast<int32_t>(block.coef[0]) - last_dc[owner];
    const int dc_category = significant_bits(static_cast<uint32_t>(diff < 0 ? -diff : diff));
    if (dc_category > max_gathered_dc_category) fatal(c, msg_dct_coefficient_out_of_range);
    ++dc[dc_category];

    int run = 0;
    for (int k = 1; k < coefficients_per_block; ++k) {
      const int32_t v = block.coef[natural_order[k]];
      if (v == 0) {
        ++run;
        continue;
      }
      if (run > 15) {
        ac[symbol_zero_run] += run >> 4;
        run &= 15;
      }
      const int category = significant_bits(static_cast<uint32_t>(v < 0 ? -v : v));
      if (category > max_gathered_ac_category) fatal(c, msg_dct_coefficient_out_of_range);
      ++ac[(run << 4) + category];
      run = 0;
    }
    if (run > 0) ++ac[symbol_end_of_block];
    last_dc[owner] = block.coef[0];
  }
  return true;
}

// Builds one optimal table per table number the scan uses; the counters are consumed by the
// generation, so a number shared by several components is handled once.
void SequentialHuffmanEncoder::finish_gather(Compressor& c) {
  bool dc_done[4] = {};
  bool ac_done[4] = {};
  for (int i = 0; i < c.scan_component_count; ++i) {
    const ComponentInfo& comp = *c.scan_components[i];
    const int d = comp.dc_table_no;
    const int a = comp.ac_table_no;
    if (!dc_done[d]) {
      if (c.dc_huff_tables[d] == nullptr) c.dc_huff_tables[d] = pool_new<HuffTable>(c, pool_permanent);
      generate_optimal_table(c, *c.dc_huff_tables[d], *dc_counts[d]);
      dc_done[d] = true;
    }
    if (!ac_done[a]) {
      if (c.ac_huff_tables[a] == nullptr) c.ac_huff_tables[a] = pool_new<HuffTable>(c, pool_permanent);
      generate_optimal_table(c, *c.ac_huff_tables[a], *ac_counts[a]);
      ac_done[a] = true;
    }
  }
}

}  // namespace

EntropyEncoder* create_huffman_encoder(Compressor& c) {
  return pool_new<SequentialHuffmanEncoder>(c, pool_image);
}

}  // namespace plorvex
