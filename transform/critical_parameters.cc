/*
 * Sets a compressor up to write the frame that a decompressor has read, so that the quantized
 * blocks still match their tables. copy_critical_parameters runs the steps in order: defaults and
 * colour space first, then the source's precision, tables, components and JFIF fields on top of
 * them. A component whose table is missing, or was redefined after its scan, ends in fatal.
 */
#include "transform/critical_parameters.h"

#include <cstring>

#include "codec/decode/decompressor.h"
#include "codec/encode/compression_params.h"
#include "codec/encode/compressor.h"

namespace plorvex {

namespace {

constexpr int quant_table_slots = 4;

void copy_quant_tables(Decompressor& source, Compressor& c) {
  for (int n = 0; n < quant_table_slots; ++n) {
    const QuantTable* from = source.quant_tables[n];
    if (from == nullptr) continue;
    // A table already in the slot is reused and overwritten. Slots empty in the source are skipped
    // above and keep whatever the compressor has there.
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
    // The range test has to come first, because n indexes the table array in the last test.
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
  if (source.jfif.major == 1) {
    c.jfif.major = 1;
    c.jfif.minor = source.jfif.minor;
  }
  c.jfif.units = source.jfif.units;
  c.jfif.x_density = source.jfif.x_density;
  c.jfif.y_density = source.jfif.y_density;
}

}  // namespace

void copy_critical_parameters(Decompressor& source, Compressor& c) {
  check_state(c, {GlobalState::encoder_start});
  c.width = source.width;
  c.height = source.height;
  c.input_component_count = source.component_count;
  c.input_color_space = source.color_space;
  // The frame values above are set before this call; the source's own values go in after it, so
  // they stand over the defaults.
  set_defaults(c);
  set_colorspace(c, source.color_space);
  c.precision = source.precision;
  copy_quant_tables(source, c);
  c.component_count = source.component_count;
  // Must precede copy_components, which indexes the components up to this count.
  if (c.component_count < 1 || c.component_count > max_components) {
    fatal(c, msg_component_count, {c.component_count, max_components});
  }
  copy_components(source, c);
  copy_jfif_fields(source, c);
}

}  // namespace plorvex
