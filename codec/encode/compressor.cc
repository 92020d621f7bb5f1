// Lifecycle of the compressor and the transcoding entry: the frame and quantization tables
// come from a decompressor, the blocks from its whole-image coefficient arrays.

#include "codec/encode/compressor.h"

#include <cstring>

#include "codec/decode/decompressor.h"
#include "codec/encode/coefficient_feeder.h"
#include "codec/encode/compression_master.h"
#include "codec/encode/compression_params.h"
#include "codec/encode/destination.h"
#include "codec/encode/entropy_encoder.h"
#include "codec/encode/marker_writer.h"

namespace plorvex {

namespace {

constexpr int quant_table_slots = 4;

void copy_quant_tables(Decompressor& source, Compressor& c) {
  for (int n = 0; n < quant_table_slots; ++n) {
    const QuantTable* from = source.quant_tables[n];
    if (from == nullptr) continue;
    if (c.quant_tables[n] == nullptr) c.quant_tables[n] = pool_new<QuantTable>(c, pool_permanent);
    std::memcpy(c.quant_tables[n]->values, from->values, sizeof from->values);
    c.quant_tables[n]->sent = false;
  }
}

void copy_components(Decompressor& source, Compressor& c) {
  for (int i = 0; i < c.component_count; ++i) {
    const ComponentInfo& from = source.components[i];
    ComponentInfo& to = c.components[i];
    to.id = from.id;
    to.h_sampling = from.h_sampling;
    to.v_sampling = from.v_sampling;
    to.quant_table_no = from.quant_table_no;
    const int n = from.quant_table_no;
    if (n < 0 || n >= quant_table_slots || source.quant_tables[n] == nullptr) {
      fatal(c, msg_no_quant_table, {n});
    }
    // The blocks were quantized with the table latched at the component's first scan; a
    // table redefined later under the same number cannot describe them both.
    if (from.quant_table != nullptr && std::memcmp(from.quant_table->values, source.quant_tables[n]->values,
                                                   sizeof from.quant_table->values) != 0) {
      fatal(c, msg_mismatched_quant_table, {n});
    }
  }
}

// JFIF version and density follow the source; a major version other than 1 is written as
// the default 1.01.
void copy_jfif_fields(Decompressor& source, Compressor& c) {
  if (!source.jfif_seen) return;
  if (source.jfif_major == 1) {
    c.jfif_major = 1;
    c.jfif_minor = source.jfif_minor;
  }
  c.jfif_units = source.jfif_units;
  c.jfif_x_density = source.jfif_x_density;
  c.jfif_y_density = source.jfif_y_density;
}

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
  if (c.arithmetic_coding) {
    c.entropy_encoder = create_arithmetic_encoder(c);
  } else if (c.progressive) {
    c.entropy_encoder = create_progressive_encoder(c);
  } else {
    c.entropy_encoder = create_huffman_encoder(c);
  }
  c.coefficient_feeder = create_coefficient_feeder(c, arrays);
  c.marker_writer = create_marker_writer(c);
  c.marker_writer->last_restart_mcus = 0;
  c.memory_manager->realize_virt_arrays(c);
  c.marker_writer->put_file_start(c);
}

}  // namespace

void create_compressor(Compressor& c) {
  ErrorManager* errors = c.error_manager;
  c = Compressor{};
  c.error_manager = errors;
  c.is_decoder = false;
  init_memory_manager(c);
  c.state = encoder_start;
}

void copy_critical_parameters(Decompressor& source, Compressor& c) {
  check_state(c, {encoder_start});
  c.width = source.width;
  c.height = source.height;
  c.input_component_count = source.component_count;
  c.input_color_space = source.color_space;
  set_defaults(c);
  set_colorspace(c, source.color_space);
  c.precision = source.precision;
  copy_quant_tables(source, c);
  c.component_count = source.component_count;
  if (c.component_count < 1 || c.component_count > max_components) {
    fatal(c, msg_component_count, {c.component_count, max_components});
  }
  copy_components(source, c);
  copy_jfif_fields(source, c);
}

void write_coefficients(Compressor& c, VirtualBlockArray** arrays) {
  check_state(c, {encoder_start});
  mark_tables_unsent(c);
  c.error_manager->reset_error_manager(c);
  c.destination->start(c);
  select_encoder_modules(c, arrays);
  c.state = encoder_writing_coefficients;
}

void write_marker(Compressor& c, int code, const uint8_t* data, uint32_t length) {
  check_state(c, {encoder_writing_coefficients});
  c.marker_writer->write_marker_header(c, code, length);
  for (uint32_t i = 0; i < length; ++i) c.marker_writer->write_marker_byte(c, data[i]);
}

void write_marker_header(Compressor& c, int code, uint32_t length) {
  check_state(c, {encoder_writing_coefficients});
  c.marker_writer->write_marker_header(c, code, length);
}

void write_marker_byte(Compressor& c, int value) { c.marker_writer->write_marker_byte(c, value); }

void finish_compress(Compressor& c) {
  check_state(c, {encoder_writing_coefficients});
  CompressionMaster& master = *c.compression_master;
  while (!master.last_pass) {
    if (master.search_active && take_parallel_scan(c)) continue;
    master.prepare_pass(c);
    const uint32_t recorded = c.entropy_encoder->write_recorded(c);
    if (recorded > 0) c.coefficient_feeder->skip_to_imcu_row(c, recorded);
    for (uint32_t row = recorded; row < c.imcu_rows; ++row) {
      if (!c.coefficient_feeder->feed_imcu_row(c)) fatal(c, msg_cant_suspend);
    }
    master.finish_pass(c);
  }
  c.marker_writer->put_file_end(c);
  c.destination->finish(c);
  abort_codec(c);
}

}  // namespace plorvex
