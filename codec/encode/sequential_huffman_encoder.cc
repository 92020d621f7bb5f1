// Sequential Huffman encoder (T.81 F.1.2): codes the blocks of one baseline or
// extended-sequential scan, or counts the symbols it would emit so that optimal tables can
// be built for the scan.

#include <cstring>

#include "codec/encode/entropy_encoder.h"
#include "codec/encode/huffman_bit_writer.h"
#include "codec/encode/huffman_block_coder.h"
#include "codec/encode/huffman_tables.h"
#include "codec/encode/restart_counter.h"

namespace plorvex {

namespace {

constexpr int symbol_zero_run = 0xF0;  // sixteen zero coefficients (ZRL)
constexpr int symbol_end_of_block = 0x00;
// A DC symbol codes the difference of two coefficients, so it may need one bit more than an AC
// value: with coefficients in -1024..1023 the difference reaches 2047, which takes 11 bits.
constexpr int max_gathered_dc_category = 11;  // T.81 F.1.2.1: 8-bit samples
constexpr int max_gathered_ac_category = 10;

static_assert(HuffmanBitWriter::max_stretch_bytes >= max_block_bytes, "a block is one stretch");

int magnitude_of(int32_t v) { return v < 0 ? -v : v; }

// One object serves both kinds of pass, chosen by start_pass. Counters and code tables are indexed
// by table number, so components sharing a number share them, while DC predictions are kept per
// component. A gathering pass leaves its result in the compressor's Huffman table slots, not in
// this object.
class SequentialHuffmanEncoder final : public EntropyEncoder {
 public:
  void start_pass(Compressor& c, bool gather) override;
  void encode_mcu(Compressor& c, const CoefBlock* const* blocks) override;
  void finish_pass(Compressor& c) override;

 private:
  void encode_output(Compressor& c, const CoefBlock* const* blocks);
  void encode_gather(Compressor& c, const CoefBlock* const* blocks);
  void finish_output(Compressor& c);
  void finish_gather(Compressor& c);

 public:
  bool gathering = false;
  HuffmanBitWriter writer;
  // Indexed by the component's position in the scan, as mcu_block_owner is, not by its position in
  // the frame.
  int32_t last_dc[max_scan_components] = {};
  RestartCounter restarts;
  HuffCodeTable* dc_code_tables[4] = {};
  HuffCodeTable* ac_code_tables[4] = {};
  // Allocated when a gathering pass first uses the number, then kept for later passes of this
  // encoder and zeroed at the start of each.
  SymbolCounts* dc_counts[4] = {};
  SymbolCounts* ac_counts[4] = {};
  HuffmanBlockCoder block_coder = nullptr;
};

void SequentialHuffmanEncoder::start_pass(Compressor& c, bool gather) {
  gathering = gather;
  block_coder = select_block_coder();
  for (int i = 0; i < c.layout.scan_component_count; ++i) {
    const ComponentInfo& comp = *c.layout.scan_components[i];
    const int d = comp.dc_table_no;
    const int a = comp.ac_table_no;
    if (gather) {
      // The numbers index four-entry arrays here and, without another check, in encode_gather and
      // finish_gather.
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
  writer.reset();
  restarts.start(c.params.restart_mcus);
}

void SequentialHuffmanEncoder::encode_mcu(Compressor& c, const CoefBlock* const* blocks) {
  if (gathering) {
    encode_gather(c, blocks);
  } else {
    encode_output(c, blocks);
  }
}

void SequentialHuffmanEncoder::finish_pass(Compressor& c) {
  if (gathering) {
    finish_gather(c);
  } else {
    finish_output(c);
  }
}

// The MCU's DC predictions and output are committed once the whole MCU went out.
void SequentialHuffmanEncoder::encode_output(Compressor& c, const CoefBlock* const* blocks) {
  int32_t dc[max_scan_components];
  std::memcpy(dc, last_dc, sizeof dc);
  writer.begin(c);

  // The marker resets the predictions in the working copy, so the first block of each component
  // after it is coded as a difference from 0. Ending the stretch here gives that block a stretch
  // of its own.
  if (restarts.marker_due()) {
    writer.put_restart_marker(restarts.marker_number());
    writer.end_stretch();
    for (int i = 0; i < c.layout.scan_component_count; ++i) dc[i] = 0;
  }

  for (int b = 0; b < c.layout.mcu_total_blocks; ++b) {
    const int owner = c.layout.mcu_block_owner[b];
    const ComponentInfo& comp = *c.layout.scan_components[owner];
    // Tables that did not come from a gathering pass over these blocks may lack a symbol.
    if (!block_coder(writer.bits(), *blocks[b], dc[owner], *dc_code_tables[comp.dc_table_no],
                     *ac_code_tables[comp.ac_table_no])) {
      fatal(c, msg_dct_coefficient_out_of_range);
    }
    writer.end_stretch();
    // A component with several blocks in the MCU predicts each from the one before it, so the copy
    // must advance inside the loop.
    dc[owner] = blocks[b]->coef[0];
  }

  writer.commit();
  std::memcpy(last_dc, dc, sizeof dc);
  restarts.count_mcu();
}

void SequentialHuffmanEncoder::finish_output(Compressor& c) {
  writer.begin(c);
  // The last code may stop in the middle of a byte; the leftover bits reach the output only
  // through this padding, after the last MCU.
  pad_to_byte(writer.bits());
  writer.end_stretch();
  writer.commit();
}

void SequentialHuffmanEncoder::encode_gather(Compressor& c, const CoefBlock* const* blocks) {
  // No marker is counted, but the predictions must restart at the same MCUs as in encode_output,
  // or the counted DC categories would differ from those the output pass codes.
  if (restarts.marker_due()) {
    for (int i = 0; i < c.layout.scan_component_count; ++i) last_dc[i] = 0;
  }
  restarts.count_mcu();
  for (int b = 0; b < c.layout.mcu_total_blocks; ++b) {
    const int owner = c.layout.mcu_block_owner[b];
    const ComponentInfo& comp = *c.layout.scan_components[owner];
    int32_t* dc = dc_counts[comp.dc_table_no]->counts;
    int32_t* ac = ac_counts[comp.ac_table_no]->counts;
    const CoefBlock& block = *blocks[b];

    // With a prediction of 5 and a DC of -3 the difference is -8, whose magnitude takes 4 bits, so
    // category 4 is counted.
    const int32_t diff = static_cast<int32_t>(block.coef[0]) - last_dc[owner];
    const int dc_category = magnitude_category(static_cast<uint32_t>(magnitude_of(diff)));
    if (dc_category > max_gathered_dc_category) fatal(c, msg_dct_coefficient_out_of_range);
    ++dc[dc_category];

    int run = 0;
    for (int k = 1; k < coefficients_per_block; ++k) {
      const int32_t v = block.coef[natural_order[k]];
      if (v == 0) {
        ++run;
        continue;
      }
      // A symbol has four bits for the run, so longer runs give up sixteens first: 35 zeros before
      // a value of category 2 count two ZRL and then symbol 0x32, run 3.
      if (run > 15) {
        ac[symbol_zero_run] += run >> 4;
        run &= 15;
      }
      const int category = magnitude_category(static_cast<uint32_t>(magnitude_of(v)));
      if (category > max_gathered_ac_category) fatal(c, msg_dct_coefficient_out_of_range);
      ++ac[(run << 4) + category];
      run = 0;
    }
    // Trailing zeros count as one end-of-block however many they are, with no ZRL; a block whose
    // coefficient 63 is nonzero gets none.
    if (run > 0) ++ac[symbol_end_of_block];
    last_dc[owner] = block.coef[0];
  }
}

// Builds one optimal table per table number the scan uses; the counters are consumed by the
// generation, so a number shared by several components is handled once.
void SequentialHuffmanEncoder::finish_gather(Compressor& c) {
  bool dc_done[4] = {};
  bool ac_done[4] = {};
  for (int i = 0; i < c.layout.scan_component_count; ++i) {
    const ComponentInfo& comp = *c.layout.scan_components[i];
    const int d = comp.dc_table_no;
    const int a = comp.ac_table_no;
    if (!dc_done[d]) {
      // The table goes in the permanent pool because it belongs to the compressor, unlike the
      // counters, which go with the image. A table already in the slot is overwritten in place.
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
  // The image pool lives for one job, so each job needs a new encoder.
  return pool_new<SequentialHuffmanEncoder>(c, pool_image);
}

}  // namespace plorvex
