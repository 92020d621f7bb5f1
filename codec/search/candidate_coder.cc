#include "codec/search/candidate_coder.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>

#include "codec/encode/coefficient_feeder.h"
#include "codec/encode/compression_master.h"
#include "codec/encode/destination.h"
#include "codec/encode/entropy_encoder.h"
#include "codec/encode/marker_writer.h"

namespace plorvex {

namespace {

// Raises without printing or releasing anything, and notes every message the coding would
// have shown: such a candidate is given up, and the job's own coding shows it instead.
class QuietErrors final : public ErrorManager {
 public:
  [[noreturn]] void error_exit(CodecCommon&) override {
    throw CodecError(static_cast<MessageCode>(message_code), "");
  }
  void emit_message(CodecCommon&, int level) override {
    if (level < 0 || trace_level >= level) spoke = true;
  }
  bool spoke = false;
};

struct Stopped {};

// The job's settings and geometry with modules, tables and components of its own.
void set_up_coder(const CandidateSource& source, Compressor& w, int scan, int32_t luma_al, int32_t chroma_al,
                  const ScanTable* table) {
  init_memory_manager(w);
  w.state = GlobalState::encoder_writing_coefficients;
  w.destination = nullptr;
  w.components = pool_array<ComponentInfo>(w, pool_image, max_components);
  std::copy(std::begin(source.components), std::end(source.components), w.components);
  for (int n = 0; n < 4; ++n) {
    w.dc_huff_tables[n] = nullptr;
    w.ac_huff_tables[n] = nullptr;
  }
  CompressionMaster* m = pool_new<CompressionMaster>(w, pool_image);
  m->search_active = true;
  m->statistics_passes = true;
  m->scan_index = scan;
  m->best_luma_al = luma_al;
  m->best_chroma_al = chroma_al;
  w.compression_master = m;
  if (table != nullptr && table->given != nullptr) {
    const int component = w.scan_script[scan].component_indexes[0];
    w.components[component].ac_table_no = table->table_no;
    HuffTable*& slot = w.ac_huff_tables[table->table_no];
    slot = pool_new<HuffTable>(w, pool_permanent);
    *slot = *table->given;
    slot->sent = !table->defined_here;
  } else if (table != nullptr) {
    m->gathered_counts = table->counts;
  }
  w.entropy_encoder = w.progressive ? create_progressive_encoder(w) : create_huffman_encoder(w);
  w.coefficient_feeder = create_coefficient_feeder(w, source.arrays);
  w.marker_writer = create_marker_writer(w);
}

// The rows of a pass; in an output pass those its statistics pass did not record.
void feed_scan(Compressor& w, const std::atomic<bool>& stop, bool output) {
  w.coefficient_feeder->start_pass(w, BufferMode::replay_arrays);
  const uint32_t recorded = output ? w.entropy_encoder->write_recorded(w) : 0;
  if (recorded > 0) w.coefficient_feeder->skip_to_imcu_row(w, recorded);
  for (uint32_t row = recorded; row < w.layout.imcu_rows; ++row) {
    if (stop.load(std::memory_order_relaxed)) throw Stopped{};
    w.coefficient_feeder->feed_imcu_row(w);
  }
}

// The passes of one candidate scan in the order the job's master runs them.
// `handed_over` turns true once the destination gives result the buffer.
void code_scan(Compressor& w, const std::atomic<bool>& stop, CodedCandidate& result, bool& handed_over,
               bool table_given) {
  select_scan(w);
  setup_scan_geometry(w);
  if (!(w.Ss == 0 && w.Ah != 0) && !table_given) {  // a DC refinement scan gathers nothing
    w.entropy_encoder->start_pass(w, true);
    feed_scan(w, stop, false);
    w.entropy_encoder->finish_pass(w);
  }
  use_memory_destination(w, &result.buffer, &result.size);
  w.destination->start(w);
  result.restart_mcus = w.params.restart_mcus;
  result.Al = w.Al;
  w.marker_writer->last_restart_mcus = w.params.restart_mcus;  // the final copy writes the DRI
  w.entropy_encoder->start_pass(w, false);
  w.marker_writer->put_scan_header(w);
  feed_scan(w, stop, true);
  w.entropy_encoder->finish_pass(w);
  w.destination->finish(w);
  handed_over = true;
}

}  // namespace

CandidateSource candidate_source(const Compressor& job) {
  CandidateSource source;
  source.settings = job;
  std::copy(job.components, job.components + job.component_count, source.components);
  source.arrays = job.coefficient_feeder->arrays;
  source.trace_level = job.error_manager->trace_level;
  return source;
}

bool code_candidate(const CandidateSource& source, int scan, int32_t luma_al, int32_t chroma_al,
                    const std::atomic<bool>& stop, CodedCandidate& result, const ScanTable* table) {
  QuietErrors errors;
  init_error_manager(&errors);
  errors.trace_level = source.trace_level;
  Compressor w = source.settings;
  w.error_manager = &errors;
  w.memory_manager = nullptr;
  result = CodedCandidate{};
  bool coded = false;
  bool handed_over = false;
  try {
    set_up_coder(source, w, scan, luma_al, chroma_al, table);
    code_scan(w, stop, result, handed_over, table != nullptr && table->given != nullptr);
    coded = !errors.spoke;
  } catch (const CodecError&) {
  } catch (const Stopped&) {
  } catch (...) {  // nothing may leave a thread of the search
  }
  // A buffer not yet handed over goes with the pools (its destination's release hook).
  if (w.memory_manager != nullptr) destroy_codec(w);
  if (!coded) {
    if (handed_over) std::free(result.buffer);
    result = CodedCandidate{};
  }
  return coded;
}

}  // namespace plorvex
