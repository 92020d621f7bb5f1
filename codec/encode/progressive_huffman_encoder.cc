// Progressive Huffman encoding (T.81 Annex G): DC first and refinement scans (G.1.2.1), AC
// first scans with end-of-band runs (G.1.2.2) and AC refinement scans with correction bits
// (G.1.2.3), each in a statistics-gathering pass or an output pass.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <type_traits>

#include "codec/encode/compression_master.h"
#include "codec/encode/entropy_encoder.h"
#include "codec/encode/huffman_bit_writer.h"
#include "codec/encode/huffman_tables.h"
#include "codec/encode/progressive_prepare.h"
#include "codec/encode/restart_counter.h"
#include "codec/encode/symbol_record.h"

namespace plorvex {

namespace {

// Longest end-of-band run one EOBn symbol can carry (EOB14 with 14 extra bits).
constexpr int max_eob_run = 0x7FFF;
// Correction bits held for a pending end-of-band run, one bit value per byte.
constexpr int correction_buffer_size = 1000;
// After a block the run is written once more than this many bits are held, so that the next
// block (which adds at most 63) cannot overflow the buffer: 1000 - 64 + 1.
constexpr int correction_flush_threshold = correction_buffer_size - coefficients_per_block + 1;
constexpr int zero_run_symbol = 0xF0;  // ZRL: sixteen zero coefficients

// Largest output of one stretch of the bit writer, which is an MCU, a block of a row, or a
// restart marker with what it writes first: the pending bits, a pending end-of-band run with
// all its correction bits, the fill bits and a restart marker, then a refinement block (63
// codes with a sign bit each, three ZRL codes, 63 correction bits); everything else a stretch
// can hold is smaller. Every byte may need a stuffed 0x00.
constexpr uint32_t max_stretch_bits =
    63 + (16 + 14 + correction_buffer_size) + 7 + 16 + coefficients_per_block * (16 + 1) + 3 * 16 + 63;
static_assert(2 * ((max_stretch_bits + 7) / 8) <= HuffmanBitWriter::max_stretch_bytes,
              "a stretch fits the writer's room");

// Entries of a record written as one stretch: each is at most a 16-bit code with 16 extra
// bits, or a restart marker with the fill bits before it.
constexpr int record_entries_per_stretch = 100;
static_assert(2 * ((63 + record_entries_per_stretch * 32 + 7) / 8) <= HuffmanBitWriter::max_stretch_bytes,
              "a stretch of record entries fits the writer's room");

// Eight bytes holding one bit value each (0 or 1) as eight bits, the first byte's highest.
// The product moves byte i's bit to bit 63 - i, and no two partial products meet.
inline uint32_t pack_bit_bytes(const uint8_t* bytes) {
  uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return static_cast<uint32_t>((word * 0x8040201008040201u) >> 56);
}

// The extra bits that follow an AC symbol: its size, or for an EOBn symbol n (T.81 Table G.1).
constexpr int ac_extra_bits(int symbol) {
  const int size = symbol & 15;
  if (size != 0 || symbol == 0xF0) return size;
  return symbol >> 4;
}

}  // namespace

class ProgressiveHuffmanEncoder final : public EntropyEncoder {
 public:
  explicit ProgressiveHuffmanEncoder(Compressor& c) : compressor_(&c) {}

  void start_pass(Compressor& c, bool gather) override;
  void begin_imcu_row(Compressor& c, uint32_t row) override;
  uint32_t write_recorded(Compressor& c) override;
  void encode_mcu(Compressor& c, const CoefBlock* const* blocks) override;
  void encode_row(Compressor& c, const CoefBlock* blocks, uint32_t count) override;
  void finish_pass(Compressor& c) override;

 private:
  using McuCoder = void (ProgressiveHuffmanEncoder::*)(const CoefBlock* const* blocks);
  using RowCoder = void (ProgressiveHuffmanEncoder::*)(const CoefBlock* blocks, uint32_t count);

  // Bit output of one call, committed at the end of the call; each MCU, each block of a row
  // that writes anything, and each restart marker ends a stretch of the writer.
  void begin_output();
  void end_output();
  template <bool Gather>
  void end_stretch();
  void emit_bits(uint32_t value, int n);
  template <bool Gather>
  void emit_symbol(int table, int symbol);
  template <bool Gather>
  void emit_symbol_and_bits(int table, int symbol, uint32_t value, int n);
  template <bool Gather>
  void emit_correction_bits(const uint8_t* bits, int count);
  template <bool Gather>
  void emit_eob_run();
  template <bool Gather>
  void write_eob_run();
  template <bool Gather>
  void emit_restart_marker(bool dc_scan);

  // A row of a single-component scan, split where restart markers fall; CodeRun codes the
  // blocks between two markers.
  template <bool Gather, RowCoder CodeRun>
  void code_row(const CoefBlock* blocks, uint32_t count);

  template <bool Gather>
  void code_dc_first(const CoefBlock& block, int component);
  template <bool Gather>
  void code_dc_refine(const CoefBlock& block);
  // Interleaved DC scans, an MCU at a time.
  template <bool Gather>
  void encode_dc_first(const CoefBlock* const* blocks);
  template <bool Gather>
  void encode_dc_refine(const CoefBlock* const* blocks);
  // Runs of blocks of single-component scans, within one restart interval.
  template <bool Gather>
  void encode_dc_first_run(const CoefBlock* blocks, uint32_t count);
  template <bool Gather>
  void encode_dc_refine_run(const CoefBlock* blocks, uint32_t count);
  template <bool Gather, bool Refine>
  void encode_ac_run(const CoefBlock* blocks, uint32_t count);
  template <bool Gather>
  void code_ac_first(const FirstScanPrep& prep, uint64_t mask);
  template <bool Gather>
  void code_ac_refine(const RefineScanPrep& prep, uint64_t mask, int last_new);
  // Where the symbols of a block go, with their state held in locals.
  template <bool Record>
  struct GatherSink;
  struct OutputSink;
  template <class Sink>
  void code_ac_first_symbols(Sink&& sink, const FirstScanPrep& prep, uint64_t mask);
  template <class Sink>
  void code_ac_refine_symbols(Sink&& sink, const RefineScanPrep& prep, uint64_t mask, int last_new);

  void finish_output_pass();
  void finish_gathering_pass();

  McuCoder mcu_coder_ = nullptr;
  RowCoder row_coder_ = nullptr;
  bool dc_scan_ = false;
  PrepareFirstFn prepare_first_ = nullptr;
  PrepareRefineFn prepare_refine_ = nullptr;
  bool gathering_ = false;
  HuffmanBitWriter writer_;
  // The statistics pass records its output here; replay_: the output pass writes it.
  SymbolRecord record_;
  bool replay_ = false;
  uint32_t recorded_rows_ = 0;  // iMCU rows the record holds
  // The state at the start of the last iMCU row begun while recording: where the output
  // pass takes over from a record that ran out of room.
  struct ResumePoint {
    uint32_t imcu_row = 0;
    size_t record_bits = 0;
    int last_dc[max_scan_components] = {};
    int eob_run = 0;
    bool previous_band_empty = false;
    int correction_count = 0;
    RestartCounter restarts;
  };
  ResumePoint resume_;
  uint8_t* resume_correction_bits_ = nullptr;  // correction_buffer_size entries, image pool
  Compressor* compressor_;
  int last_dc_[max_scan_components] = {};
  int ac_table_no_ = 0;
  int eob_run_ = 0;
  // The last block's band was empty: only then is the next one first tested for having no
  // AC coefficient at all, a test that pays where empty blocks come in runs and would
  // cost more than it saves on blocks taken at random.
  bool previous_band_empty_ = false;
  int correction_count_ = 0;
  uint8_t* correction_bits_ = nullptr;  // correction_buffer_size entries, image pool
  RestartCounter restarts_;
  HuffCodeTable* code_tables_[4] = {};
  SymbolCounts* symbol_counts_[4] = {};
  // Per scan component of a DC scan: its table number.
  int dc_table_of_[max_scan_components] = {};
};

// ---------------------------------------------------------------------------------------
// Start and end of passes

void ProgressiveHuffmanEncoder::start_pass(Compressor& c, bool gather) {
  compressor_ = &c;
  gathering_ = gather;
  if (gather) {
    record_.start(c.params.symbol_record_limit);
    replay_ = false;
    resume_.imcu_row = 0;
  } else {
    replay_ = record_.complete();
    record_.forget();
  }
  const bool dc_scan = c.Ss == 0;
  dc_scan_ = dc_scan;
  using E = ProgressiveHuffmanEncoder;

  if (c.Ah == 0) {
    if (dc_scan) {
      mcu_coder_ = gather ? &E::encode_dc_first<true> : &E::encode_dc_first<false>;
      row_coder_ = gather ? &E::code_row<true, &E::encode_dc_first_run<true>>
                          : &E::code_row<false, &E::encode_dc_first_run<false>>;
    } else {
      row_coder_ = gather ? &E::code_row<true, &E::encode_ac_run<true, false>>
                          : &E::code_row<false, &E::encode_ac_run<false, false>>;
      prepare_first_ = select_prepare_first();
    }
  } else if (dc_scan) {
    mcu_coder_ = gather ? &E::encode_dc_refine<true> : &E::encode_dc_refine<false>;
    row_coder_ = gather ? &E::code_row<true, &E::encode_dc_refine_run<true>>
                        : &E::code_row<false, &E::encode_dc_refine_run<false>>;
  } else {
    row_coder_ = gather ? &E::code_row<true, &E::encode_ac_run<true, true>>
                        : &E::code_row<false, &E::encode_ac_run<false, true>>;
    prepare_refine_ = select_prepare_refine();
    if (correction_bits_ == nullptr) {
      correction_bits_ = pool_array<uint8_t>(c, pool_image, correction_buffer_size);
      resume_correction_bits_ = pool_array<uint8_t>(c, pool_image, correction_buffer_size);
    }
  }

  for (int i = 0; i < c.layout.scan_component_count; ++i) {
    last_dc_[i] = 0;
    const ComponentInfo& component = *c.layout.scan_components[i];
    if (dc_scan && c.Ah != 0) continue;  // DC refinement uses no table
    const int t = dc_scan ? component.dc_table_no : component.ac_table_no;
    if (dc_scan) {
      dc_table_of_[i] = t;
    } else {
      ac_table_no_ = t;
    }
    if (gather) {
      if (t < 0 || t > 3) fatal(c, msg_no_huff_table, {t});
      if (symbol_counts_[t] == nullptr) symbol_counts_[t] = pool_new<SymbolCounts>(c, pool_image);
      for (int32_t& count : symbol_counts_[t]->counts) count = 0;
    } else {
      build_code_table(c, dc_scan, t, &code_tables_[t]);
    }
  }

  eob_run_ = 0;
  correction_count_ = 0;
  writer_.reset();
  restarts_.start(c.params.restart_mcus);
}

void ProgressiveHuffmanEncoder::encode_mcu(Compressor& c, const CoefBlock* const* blocks) {
  if (c.layout.scan_component_count == 1) {
    encode_row(c, blocks[0], 1);
    return;
  }
  compressor_ = &c;
  begin_output();
  (this->*mcu_coder_)(blocks);
  end_output();
  restarts_.count_mcu();
}

void ProgressiveHuffmanEncoder::encode_row(Compressor& c, const CoefBlock* blocks, uint32_t count) {
  compressor_ = &c;
  begin_output();
  (this->*row_coder_)(blocks, count);
  end_output();
}

template <bool Gather, ProgressiveHuffmanEncoder::RowCoder CodeRun>
void ProgressiveHuffmanEncoder::code_row(const CoefBlock* blocks, uint32_t count) {
  while (count > 0) {
    if (restarts_.marker_due()) {
      emit_restart_marker<Gather>(dc_scan_);
      end_stretch<Gather>();
    }
    const uint32_t run = restarts_.count_mcus(count);
    (this->*CodeRun)(blocks, run);
    blocks += run;
    count -= run;
  }
}

void ProgressiveHuffmanEncoder::finish_pass(Compressor& c) {
  compressor_ = &c;
  if (gathering_) {
    finish_gathering_pass();
  } else {
    finish_output_pass();
  }
}

void ProgressiveHuffmanEncoder::finish_output_pass() {
  begin_output();
  emit_eob_run<false>();
  pad_to_byte(writer_.bits());
  end_output();
}

void ProgressiveHuffmanEncoder::finish_gathering_pass() {
  Compressor& c = *compressor_;
  emit_eob_run<true>();
  if (record_.recording()) {
    recorded_rows_ = c.layout.imcu_rows;
    record_.finish(record_.position());
  } else {
    recorded_rows_ = resume_.imcu_row;
    record_.finish(resume_.record_bits);
  }
  const bool dc_scan = c.Ss == 0;
  if (dc_scan && c.Ah != 0) return;  // nothing was counted
  bool handled[4] = {};
  for (int i = 0; i < c.layout.scan_component_count; ++i) {
    const ComponentInfo& component = *c.layout.scan_components[i];
    const int t = dc_scan ? component.dc_table_no : component.ac_table_no;
    if (handled[t]) continue;
    HuffTable*& table = dc_scan ? c.dc_huff_tables[t] : c.ac_huff_tables[t];
    if (table == nullptr) {
      table = pool_new<HuffTable>(c, pool_permanent);
      table->sent = false;
    }
    SymbolCounts* const gathered =
        c.compression_master != nullptr ? c.compression_master->gathered_counts : nullptr;
    if (!dc_scan && gathered != nullptr) *gathered = *symbol_counts_[t];
    // The counters are changed by the generation, so each table number is generated once.
    generate_optimal_table(c, *table, *symbol_counts_[t]);
    handled[t] = true;
  }
}

void ProgressiveHuffmanEncoder::begin_imcu_row(Compressor&, uint32_t row) {
  if (!gathering_ || !record_.recording()) return;
  resume_.imcu_row = row;
  resume_.record_bits = record_.position();
  std::copy(std::begin(last_dc_), std::end(last_dc_), resume_.last_dc);
  resume_.eob_run = eob_run_;
  resume_.previous_band_empty = previous_band_empty_;
  resume_.correction_count = correction_count_;
  if (correction_count_ > 0) std::copy_n(correction_bits_, correction_count_, resume_correction_bits_);
  resume_.restarts = restarts_;
}

// The record of the statistics pass, each entry coded with the table that pass made; then
// the state from where the blocks are coded again when the record ends early.
uint32_t ProgressiveHuffmanEncoder::write_recorded(Compressor& c) {
  if (!replay_) return 0;
  replay_ = false;
  compressor_ = &c;
  // What each record byte stands for: a symbol's code, shifted to make room for its extra
  // bits, and the bits the entry takes in the record and in the output.
  enum class Kind : uint8_t { symbol_entry, raw_entry, restart_entry, uncoded_entry };
  struct Entry {
    uint32_t code;
    Kind kind;
    uint8_t extra;        // extra bits after the byte and after the code
    uint8_t record_bits;  // 8 + extra
    uint8_t output_bits;  // code length + extra
  };
  Entry entries[256];
  for (int byte = 0; byte < 256; ++byte) {
    const HuffCodeTable* table = code_tables_[dc_scan_ ? (byte >> 4) & 3 : ac_table_no_];
    const int symbol = dc_scan_ ? byte & 15 : byte;
    const int extra = dc_scan_ ? symbol : ac_extra_bits(symbol);
    const int length = table != nullptr && (!dc_scan_ || byte < 64) ? table->lengths[symbol] : 0;
    Entry& e = entries[byte];
    e.kind = byte == raw_bits_byte  ? Kind::raw_entry
             : byte == restart_byte ? Kind::restart_entry
             : length == 0          ? Kind::uncoded_entry
                                    : Kind::symbol_entry;
    e.code = length == 0 ? 0 : table->codes[symbol] << extra;
    e.extra = static_cast<uint8_t>(extra);
    e.record_bits = static_cast<uint8_t>(8 + extra);
    e.output_bits = static_cast<uint8_t>(length + extra);
  }

  SymbolRecordReader reader(record_);
  begin_output();
  BitCursor bits = writer_.bits();
  int in_stretch = 0;
  while (!reader.at_end()) {
    const uint64_t window = reader.window();
    const Entry& e = entries[window >> 56];
    if (e.kind == Kind::symbol_entry) [[likely]] {
      const auto value =
          static_cast<uint32_t>(window >> (64 - e.record_bits)) & ((uint32_t{1} << e.extra) - 1);
      put_bits(bits, e.code | value, e.output_bits);
      reader.skip(e.record_bits);
    } else if (e.kind == Kind::raw_entry) {
      const int n = static_cast<int>((window >> 52) & 15) + 1;
      put_bits(bits, static_cast<uint32_t>((window << 12) >> (64 - n)), n);
      reader.skip(12 + n);
    } else if (e.kind == Kind::restart_entry) {
      writer_.bits() = bits;
      writer_.put_restart_marker(static_cast<int>((window >> 53) & 7));
      bits = writer_.bits();
      reader.skip(11);
    } else {
      fatal(c, msg_huff_missing_code);
    }
    if (++in_stretch == record_entries_per_stretch) {
      writer_.bits() = bits;
      end_stretch<false>();
      bits = writer_.bits();
      in_stretch = 0;
    }
  }
  writer_.bits() = bits;
  end_output();
  if (recorded_rows_ < c.layout.imcu_rows) {
    std::copy(std::begin(resume_.last_dc), std::end(resume_.last_dc), last_dc_);
    eob_run_ = resume_.eob_run;
    previous_band_empty_ = resume_.previous_band_empty;
    correction_count_ = resume_.correction_count;
    if (correction_count_ > 0) std::copy_n(resume_correction_bits_, correction_count_, correction_bits_);
    restarts_ = resume_.restarts;
  }
  return recorded_rows_;
}

// ---------------------------------------------------------------------------------------
// Bit output

// A gathering pass writes nothing and leaves the destination alone.
PLORVEX_ALWAYS_INLINE void ProgressiveHuffmanEncoder::begin_output() {
  if (!gathering_) writer_.begin(*compressor_);
}

PLORVEX_ALWAYS_INLINE void ProgressiveHuffmanEncoder::end_output() {
  if (gathering_) return;
  writer_.end_stretch();
  writer_.commit();
}

// Ends a stretch inside a call; the bytes stay uncommitted until end_output.
template <bool Gather>
PLORVEX_ALWAYS_INLINE void ProgressiveHuffmanEncoder::end_stretch() {
  if constexpr (!Gather) writer_.end_stretch();
}

// Appends the low n bits of value (n = 1 .. 16), most significant first.
PLORVEX_ALWAYS_INLINE void ProgressiveHuffmanEncoder::emit_bits(uint32_t value, int n) {
  if (n == 0) fatal(*compressor_, msg_huff_missing_code);
  put_bits(writer_.bits(), value & ((uint32_t{1} << n) - 1), n);
}

// A symbol and its n extra bits (n = 0 .. 16, the low bits of value) as one addition.
template <bool Gather>
PLORVEX_ALWAYS_INLINE void ProgressiveHuffmanEncoder::emit_symbol_and_bits(int table, int symbol,
                                                                           uint32_t value, int n) {
  if constexpr (Gather) {
    ++symbol_counts_[table]->counts[symbol];
    if (record_.recording()) {
      record_.put_symbol(dc_scan_ ? table << 4 | symbol : symbol, value & ((uint32_t{1} << n) - 1), n);
    }
  } else {
    const HuffCodeTable& codes = *code_tables_[table];
    const int length = codes.lengths[symbol];
    if (length == 0) fatal(*compressor_, msg_huff_missing_code);
    put_bits(writer_.bits(), (codes.codes[symbol] << n) | (value & ((uint32_t{1} << n) - 1)), length + n);
  }
}

template <bool Gather>
PLORVEX_ALWAYS_INLINE void ProgressiveHuffmanEncoder::emit_symbol(int table, int symbol) {
  emit_symbol_and_bits<Gather>(table, symbol, 0, 0);
}

template <bool Gather>
void ProgressiveHuffmanEncoder::emit_correction_bits(const uint8_t* bits, int count) {
  if (!Gather || record_.recording()) {
    // Sixteen at a time: the same bits in the same order as one by one.
    while (count > 0) {
      const int n = count < 16 ? count : 16;
      uint32_t value = 0;
      if (n == 16) {
        value = pack_bit_bytes(bits) << 8 | pack_bit_bytes(bits + 8);
      } else {
        for (int i = 0; i < n; ++i) value = (value << 1) | bits[i];
      }
      if constexpr (Gather) {
        record_.put_raw_bits(value, n);
      } else {
        emit_bits(value, n);
      }
      bits += n;
      count -= n;
    }
  }
}

// Writes the pending end-of-band run, if any: the test inline, as most calls find none.
template <bool Gather>
PLORVEX_ALWAYS_INLINE void ProgressiveHuffmanEncoder::emit_eob_run() {
  if (eob_run_ != 0) write_eob_run<Gather>();
}

// Writes the pending end-of-band run as EOBn (n = number of extra bits, T.81 Table G.1)
// followed by the correction bits held for its blocks.
template <bool Gather>
void ProgressiveHuffmanEncoder::write_eob_run() {
  const int n = magnitude_category(static_cast<uint32_t>(eob_run_)) - 1;
  if (n > 14) fatal(*compressor_, msg_huff_missing_code);
  emit_symbol_and_bits<Gather>(ac_table_no_, 16 * n, static_cast<uint32_t>(eob_run_), n);
  eob_run_ = 0;
  emit_correction_bits<Gather>(correction_bits_, correction_count_);
  correction_count_ = 0;
}

template <bool Gather>
void ProgressiveHuffmanEncoder::emit_restart_marker(bool dc_scan) {
  emit_eob_run<Gather>();
  if constexpr (Gather) {
    if (record_.recording()) record_.put_restart(restarts_.marker_number());
  } else {
    writer_.put_restart_marker(restarts_.marker_number());
  }
  if (dc_scan) {
    for (int& dc : last_dc_) dc = 0;
  } else {
    eob_run_ = 0;
    correction_count_ = 0;
  }
}

// ---------------------------------------------------------------------------------------
// DC scans (T.81 G.1.2.1)

template <bool Gather>
PLORVEX_ALWAYS_INLINE void ProgressiveHuffmanEncoder::code_dc_first(const CoefBlock& block, int component) {
  const int x = static_cast<int>(block.coef[0]) >> compressor_->Al;  // arithmetic shift
  const int diff = x - last_dc_[component];
  last_dc_[component] = x;
  const int sign = diff >> 31;
  const int s = magnitude_category(static_cast<uint32_t>((diff ^ sign) - sign));
  if (s > 11) fatal(*compressor_, msg_dct_coefficient_out_of_range);
  // diff - 1 for a negative difference: the ones' complement of its magnitude.
  emit_symbol_and_bits<Gather>(dc_table_of_[component], s, static_cast<uint32_t>(diff + sign), s);
}

template <bool Gather>
PLORVEX_ALWAYS_INLINE void ProgressiveHuffmanEncoder::code_dc_refine(const CoefBlock& block) {
  // The bit of weight 2^Al of the two's-complement value.
  if constexpr (!Gather)
    emit_bits(static_cast<uint32_t>(static_cast<int>(block.coef[0]) >> compressor_->Al), 1);
}

template <bool Gather>
void ProgressiveHuffmanEncoder::encode_dc_first(const CoefBlock* const* blocks) {
  Compressor& c = *compressor_;
  if (restarts_.marker_due()) emit_restart_marker<Gather>(true);
  for (int b = 0; b < c.layout.mcu_total_blocks; ++b)
    code_dc_first<Gather>(*blocks[b], c.layout.mcu_block_owner[b]);
}

template <bool Gather>
void ProgressiveHuffmanEncoder::encode_dc_refine(const CoefBlock* const* blocks) {
  Compressor& c = *compressor_;
  if (restarts_.marker_due()) emit_restart_marker<Gather>(true);
  for (int b = 0; b < c.layout.mcu_total_blocks; ++b) code_dc_refine<Gather>(*blocks[b]);
}

template <bool Gather>
void ProgressiveHuffmanEncoder::encode_dc_first_run(const CoefBlock* blocks, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    code_dc_first<Gather>(blocks[i], 0);
    end_stretch<Gather>();
  }
}

template <bool Gather>
void ProgressiveHuffmanEncoder::encode_dc_refine_run(const CoefBlock* blocks, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    code_dc_refine<Gather>(blocks[i]);
    end_stretch<Gather>();
  }
}

// ---------------------------------------------------------------------------------------
// AC scans: one block per MCU (T.81 G.1.2.2, G.1.2.3). A block whose band holds nothing to
// code only lengthens the end-of-band run, so runs of such blocks cost one preparation each,
// and, after the first, those with no AC coefficient at all not even that.

template <bool Gather, bool Refine>
void ProgressiveHuffmanEncoder::encode_ac_run(const CoefBlock* blocks, uint32_t count) {
  Compressor& c = *compressor_;
  const int32_t* band_order = natural_order + c.Ss;
  const int Sl = c.Se - c.Ss + 1;
  const int Al = c.Al;
  for (uint32_t i = 0; i < count; ++i) {
    std::conditional_t<Refine, RefineScanPrep, FirstScanPrep> prep;
    int last_new = 0;
    uint64_t mask = 0;
    if (!(previous_band_empty_ && ac_coefficients_zero(blocks[i]))) {
      if constexpr (Refine) {
        last_new = prepare_refine_(blocks[i], band_order, Sl, Al, prep);
      } else {
        prepare_first_(blocks[i], band_order, Sl, Al, prep);
      }
      mask = prep.nonzero_mask[0] | (uint64_t{prep.nonzero_mask[1]} << 32);
    }
    previous_band_empty_ = mask == 0;
    if (mask == 0) {
      // An empty band adds no correction bits, so the held ones stay below the threshold.
      if (++eob_run_ == max_eob_run) {
        emit_eob_run<Gather>();
        end_stretch<Gather>();
      }
      continue;
    }
    if constexpr (Refine) {
      code_ac_refine<Gather>(prep, mask, last_new);
    } else {
      code_ac_first<Gather>(prep, mask);
    }
    end_stretch<Gather>();
  }
}

// The symbols of one AC block, coded with their state in locals for the block: a counter
// increment or an output store may alias any member, which would otherwise be loaded and
// stored again for every symbol. A sink writes its state back (flush) before any member
// function that writes symbols runs, and takes it again (take) after.

// A statistics pass: counts, and records while Record (the encoder's record is recording).
template <bool Record>
struct ProgressiveHuffmanEncoder::GatherSink {
  explicit GatherSink(ProgressiveHuffmanEncoder& e)
      : record(e.record_), counts(e.symbol_counts_[e.ac_table_no_]->counts) {
    take();
  }
  static constexpr bool gathers = true;
  static constexpr bool writes_bits = Record;
  void take() {
    if constexpr (Record) pending = record.pending();
  }
  void flush() {
    if constexpr (Record) record.set_pending(pending);
  }
  PLORVEX_ALWAYS_INLINE void symbol(int s, uint32_t value, int n) {
    ++counts[s];
    if constexpr (Record) record.put_symbol(pending, s, value, n);
  }
  PLORVEX_ALWAYS_INLINE void raw_bits(uint32_t value, int n) {
    if constexpr (Record) record.put_raw_bits(pending, value, n);
  }

  SymbolRecord& record;
  int32_t* const counts;
  SymbolRecord::Pending pending{};
};

// An output pass: codes with the pass's table into the writer's open stretch.
struct ProgressiveHuffmanEncoder::OutputSink {
  explicit OutputSink(ProgressiveHuffmanEncoder& e)
      : writer(e.writer_), codes(*e.code_tables_[e.ac_table_no_]), compressor(*e.compressor_) {
    take();
  }
  static constexpr bool gathers = false;
  static constexpr bool writes_bits = true;
  void take() { bits = writer.bits(); }
  void flush() { writer.bits() = bits; }
  PLORVEX_ALWAYS_INLINE void symbol(int s, uint32_t value, int n) {
    const int length = codes.lengths[s];
    if (length == 0) fatal(compressor, msg_huff_missing_code);
    put_bits(bits, (codes.codes[s] << n) | value, length + n);
  }
  PLORVEX_ALWAYS_INLINE void raw_bits(uint32_t value, int n) { put_bits(bits, value, n); }

  HuffmanBitWriter& writer;
  const HuffCodeTable& codes;
  Compressor& compressor;
  BitCursor bits{};
};

// A block with at least one non-zero position in its band.
template <bool Gather>
PLORVEX_ALWAYS_INLINE void ProgressiveHuffmanEncoder::code_ac_first(const FirstScanPrep& prep,
                                                                    uint64_t mask) {
  emit_eob_run<Gather>();
  if constexpr (!Gather) {
    code_ac_first_symbols(OutputSink(*this), prep, mask);
  } else if (record_.recording()) {
    code_ac_first_symbols(GatherSink<true>(*this), prep, mask);
  } else {
    code_ac_first_symbols(GatherSink<false>(*this), prep, mask);
  }
}

template <class Sink>
PLORVEX_ALWAYS_INLINE void ProgressiveHuffmanEncoder::code_ac_first_symbols(Sink&& sink,
                                                                            const FirstScanPrep& prep,
                                                                            uint64_t mask) {
  Compressor& c = *compressor_;
  const int Sl = c.Se - c.Ss + 1;
  int last = -1;  // band position of the previous non-zero coefficient
  do {
    const int k = std::countr_zero(mask);
    mask &= mask - 1;
    int r = k - last - 1;
    while (r > 15) {
      sink.symbol(zero_run_symbol, 0, 0);
      r -= 16;
    }
    const int s = magnitude_category(prep.magnitudes[k]);
    if (s > 10) fatal(c, msg_dct_coefficient_out_of_range);
    sink.symbol(16 * r + s, prep.extra_bits[k] & ((uint32_t{1} << s) - 1), s);
    last = k;
  } while (mask != 0);
  sink.flush();

  if (last < Sl - 1) {
    if (++eob_run_ == max_eob_run) emit_eob_run<std::remove_reference_t<Sink>::gathers>();
  }
}

template <bool Gather>
PLORVEX_ALWAYS_INLINE void ProgressiveHuffmanEncoder::code_ac_refine(const RefineScanPrep& prep,
                                                                     uint64_t mask, int last_new) {
  if constexpr (!Gather) {
    code_ac_refine_symbols(OutputSink(*this), prep, mask, last_new);
  } else if (record_.recording()) {
    code_ac_refine_symbols(GatherSink<true>(*this), prep, mask, last_new);
  } else {
    code_ac_refine_symbols(GatherSink<false>(*this), prep, mask, last_new);
  }
}

// The block's correction bits are held as a bit string, oldest bit highest, and go to the
// run's buffer only when the block joins the pending end-of-band run; that run is written
// before the block's first symbol, at most once.
template <class Sink>
PLORVEX_ALWAYS_INLINE void ProgressiveHuffmanEncoder::code_ac_refine_symbols(Sink&& sink,
                                                                             const RefineScanPrep& prep,
                                                                             uint64_t mask, int last_new) {
  constexpr bool gather = std::remove_reference_t<Sink>::gathers;
  constexpr bool keep_bits = std::remove_reference_t<Sink>::writes_bits;
  Compressor& c = *compressor_;
  const int Sl = c.Se - c.Ss + 1;
  const uint64_t positive = prep.sign_mask[0] | (uint64_t{prep.sign_mask[1]} << 32);
  bool run_pending = eob_run_ != 0;
  auto write_run = [&] {
    if (!run_pending) return;
    sink.flush();
    emit_eob_run<gather>();
    sink.take();
    run_pending = false;
  };
  uint64_t block_bits = 0;
  int br = 0;
  // Sixteen to an entry, as emit_correction_bits writes them.
  auto write_block_bits = [&] {
    if constexpr (keep_bits) {
      while (br > 0) {
        const int n = br < 16 ? br : 16;
        sink.raw_bits(static_cast<uint32_t>(block_bits >> (br - n)) & ((1u << n) - 1), n);
        br -= n;
      }
    }
    br = 0;
  };

  int r = 0;
  int last = -1;
  while (mask != 0) {
    const int k = std::countr_zero(mask);
    mask &= mask - 1;
    r += k - last - 1;
    last = k;
    while (r > 15 && k <= last_new) {
      write_run();
      sink.symbol(zero_run_symbol, 0, 0);
      r -= 16;
      write_block_bits();
    }
    const unsigned a = prep.magnitudes[k];
    if (a > 1) {
      // Already non-zero before this scan: only its next bit is sent, as a correction bit.
      if constexpr (keep_bits) block_bits = (block_bits << 1) | (a & 1);
      ++br;
      continue;
    }
    write_run();
    sink.symbol(16 * r + 1, static_cast<uint32_t>(positive >> k) & 1, 1);
    write_block_bits();
    r = 0;
  }
  sink.flush();

  if (r > 0 || last < Sl - 1 || br > 0) {
    if constexpr (keep_bits) {
      uint8_t* held = correction_bits_ + correction_count_;
      for (int i = 0; i < br; ++i) held[i] = static_cast<uint8_t>((block_bits >> (br - 1 - i)) & 1);
    }
    ++eob_run_;
    correction_count_ += br;
    if (eob_run_ == max_eob_run || correction_count_ > correction_flush_threshold) {
      emit_eob_run<gather>();
    }
  }
}

EntropyEncoder* create_progressive_encoder(Compressor& c) {
  auto* encoder = pool_new<ProgressiveHuffmanEncoder>(c, pool_image, c);
  // Pool objects are not destroyed: the record's heap buffer goes with the pool.
  c.memory_manager->add_release_hook(
      c, pool_image,
      [](void* e) { static_cast<ProgressiveHuffmanEncoder*>(e)->~ProgressiveHuffmanEncoder(); }, encoder);
  return encoder;
}

}  // namespace plorvex
