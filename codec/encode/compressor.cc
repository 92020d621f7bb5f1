// Lifecycle of the compressor and the transcoding entry: the blocks come from whole-image
// coefficient arrays.

#include "codec/encode/compressor.h"

#include <cstring>

#include "codec/encode/coefficient_feeder.h"
#include "codec/encode/compression_master.h"
#include "codec/encode/destination.h"
#include "codec/encode/entropy_encoder.h"
#include "codec/encode/marker_writer.h"
#include "codec/encode/scan_search.h"

namespace plorvex {

namespace {

// Each file must carry its own tables, so flags left from an earlier job on the same compressor
// are cleared. Empty slots are skipped.
void mark_tables_unsent(Compressor& c) {
  for (int n = 0; n < 4; ++n) {
    if (c.quant_tables[n] != nullptr) c.quant_tables[n]->sent = false;
    if (c.dc_huff_tables[n] != nullptr) c.dc_huff_tables[n]->sent = false;
    if (c.ac_huff_tables[n] != nullptr) c.ac_huff_tables[n]->sent = false;
  }
}

// The modules of a transcoding job, all in the image pool.
void select_encoder_modules(Compressor& c, VirtualBlockArray** arrays) {
  c.input_component_count = 1;
  init_compression_master(c);
  // Tested before progressive because the arithmetic encoder handles both sequential and
  // progressive scans.
  if (c.params.arithmetic_coding) {
    c.entropy_encoder = create_arithmetic_encoder(c);
  } else if (c.progressive) {
    c.entropy_encoder = create_progressive_encoder(c);
  } else {
    c.entropy_encoder = create_huffman_encoder(c);
  }
  c.coefficient_feeder = create_coefficient_feeder(c, arrays);
  c.marker_writer = create_marker_writer(c);
  c.marker_writer->last_restart_mcus = 0;
  // Comes after the modules are created, so that any virtual arrays they request are realized
  // along with the caller's.
  c.memory_manager->realize_virt_arrays(c);
  c.marker_writer->put_file_start(c);
}

}  // namespace

// The assignment resets every field, so the error manager is carried across it and is in place
// before the memory manager is set up.
void create_compressor(Compressor& c) {
  ErrorManager* errors = c.error_manager;
  c = Compressor{};
  c.error_manager = errors;
  c.is_decoder = false;
  init_memory_manager(c);
  c.state = GlobalState::encoder_start;
}

void write_coefficients(Compressor& c, VirtualBlockArray** arrays) {
  check_state(c, {GlobalState::encoder_start});
  mark_tables_unsent(c);
  c.error_manager->reset_error_manager(c);
  // The destination must be started before the modules are selected, since that step ends by
  // writing the start of the file.
  c.destination->start(c);
  select_encoder_modules(c, arrays);
  c.state = GlobalState::encoder_writing_coefficients;
}

void write_marker(Compressor& c, int code, const uint8_t* data, uint32_t length) {
  check_state(c, {GlobalState::encoder_writing_coefficients});
  c.marker_writer->write_marker_header(c, code, length);
  for (uint32_t i = 0; i < length; ++i) c.marker_writer->write_marker_byte(c, data[i]);
}

// The caller must follow with exactly length calls of write_marker_byte, as write_marker does
// itself.
void write_marker_header(Compressor& c, int code, uint32_t length) {
  check_state(c, {GlobalState::encoder_writing_coefficients});
  c.marker_writer->write_marker_header(c, code, length);
}

void write_marker_byte(Compressor& c, int value) { c.marker_writer->write_marker_byte(c, value); }

void run_passes(Compressor& c) {
  CompressionMaster& master = *c.compression_master;
  while (!master.last_pass) {
    // A true result skips the whole pass, so take_coded_scan must advance the master itself or
    // this loop would not end.
    if (master.search_active && c.params.scan_search->take_coded_scan(c)) continue;
    master.prepare_pass(c);
    const uint32_t recorded = c.entropy_encoder->write_recorded(c);
    // With 3 of 10 iMCU rows recorded, the feeder skips to row 3 and the loop feeds rows 3 to 9;
    // with all 10 recorded it feeds none.
    if (recorded > 0) c.coefficient_feeder->skip_to_imcu_row(c, recorded);
    for (uint32_t row = recorded; row < c.layout.imcu_rows; ++row) {
      c.coefficient_feeder->feed_imcu_row(c);
    }
    master.finish_pass(c);
  }
}

void finish_compress(Compressor& c) {
  check_state(c, {GlobalState::encoder_writing_coefficients});
  // When the search's write_frame returns true, the ordinary passes are skipped and only the end
  // of the file remains to be written.
  if (c.params.scan_search == nullptr || !c.params.scan_search->write_frame(c)) run_passes(c);
  c.marker_writer->put_file_end(c);
  c.destination->finish(c);
  abort_codec(c);
}

}  // namespace plorvex
