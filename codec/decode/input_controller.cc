#include "codec/decode/input_controller.h"

#include <algorithm>

#include "codec/decode/coefficient_controller.h"
#include "codec/decode/entropy_decoder.h"
#include "codec/decode/marker_reader.h"

namespace plorvex {

namespace {

constexpr int32_t max_sampling_factor = 4;

uint32_t ceil_div(uint64_t numerator, uint64_t denominator) {
  return static_cast<uint32_t>((numerator + denominator - 1) / denominator);
}

// Frame geometry, once the frame header and the first SOS have been read (T.81 A.1.1).
void setup_frame(Decompressor& d) {
  if (d.height > max_dimension || d.width > max_dimension) {
    fatal(d, msg_image_too_big, {static_cast<int32_t>(max_dimension)});
  }
  if (d.precision != 8) fatal(d, msg_bad_precision, {d.precision});
  if (d.component_count > max_components) fatal(d, msg_component_count, {d.component_count, max_components});

  d.max_h_sampling = 1;
  d.max_v_sampling = 1;
  for (int32_t i = 0; i < d.component_count; ++i) {
    const ComponentInfo& c = d.components[i];
    if (c.h_sampling < 1 || c.h_sampling > max_sampling_factor || c.v_sampling < 1 ||
        c.v_sampling > max_sampling_factor) {
      fatal(d, msg_bad_sampling);
    }
    d.max_h_sampling = std::max(d.max_h_sampling, c.h_sampling);
    d.max_v_sampling = std::max(d.max_v_sampling, c.v_sampling);
  }

  const uint64_t h_max = static_cast<uint64_t>(d.max_h_sampling);
  const uint64_t v_max = static_cast<uint64_t>(d.max_v_sampling);
  for (int32_t i = 0; i < d.component_count; ++i) {
    ComponentInfo& c = d.components[i];
    const uint64_t h = static_cast<uint64_t>(c.h_sampling);
    const uint64_t v = static_cast<uint64_t>(c.v_sampling);
    c.block_size = block_size;
    c.blocks_across = ceil_div(h * d.width, h_max * block_size);
    c.blocks_down = ceil_div(v * d.height, v_max * block_size);
    c.sampled_width = ceil_div(h * d.width, h_max);
    c.sampled_height = ceil_div(v * d.height, v_max);
    c.quant_table = nullptr;
  }
  d.imcu_rows = ceil_div(d.height, v_max * block_size);
  d.input_controller->multiple_scans = d.scan_component_count < d.component_count || d.progressive;
}

// MCU layout of the current scan (T.81 A.2).
void setup_scan_geometry(Decompressor& d) {
  if (d.scan_component_count == 1) {
    ComponentInfo& c = *d.scan_components[0];
    d.mcus_per_row = c.blocks_across;
    c.mcu_blocks_across = 1;
    c.mcu_blocks_down = 1;
    c.mcu_block_count = 1;
    c.edge_blocks_across = 1;
    const int32_t rows = static_cast<int32_t>(c.blocks_down % static_cast<uint32_t>(c.v_sampling));
    c.edge_blocks_down = rows == 0 ? c.v_sampling : rows;
    d.mcu_total_blocks = 1;
    d.mcu_block_owner[0] = 0;
    return;
  }

  d.mcus_per_row = ceil_div(d.width, static_cast<uint64_t>(d.max_h_sampling) * block_size);
  d.mcu_total_blocks = 0;
  for (int32_t ci = 0; ci < d.scan_component_count; ++ci) {
    ComponentInfo& c = *d.scan_components[ci];
    c.mcu_blocks_across = c.h_sampling;
    c.mcu_blocks_down = c.v_sampling;
    c.mcu_block_count = c.h_sampling * c.v_sampling;
    const int32_t columns = static_cast<int32_t>(c.blocks_across % static_cast<uint32_t>(c.h_sampling));
    c.edge_blocks_across = columns == 0 ? c.h_sampling : columns;
    const int32_t rows = static_cast<int32_t>(c.blocks_down % static_cast<uint32_t>(c.v_sampling));
    c.edge_blocks_down = rows == 0 ? c.v_sampling : rows;
    if (d.mcu_total_blocks + c.mcu_block_count > max_blocks_per_mcu) fatal(d, msg_bad_mcu_size);
    for (int32_t b = 0; b < c.mcu_block_count; ++b) d.mcu_block_owner[d.mcu_total_blocks++] = ci;
  }
}

// Each component keeps a copy of the quantization table in force at its first scan, so a
// later DQT that redefines the slot does not change what its coefficients were coded with.
void latch_quant_tables(Decompressor& d) {
  for (int32_t ci = 0; ci < d.scan_component_count; ++ci) {
    ComponentInfo& c = *d.scan_components[ci];
    if (c.quant_table != nullptr) continue;
    const int32_t number = c.quant_table_no;
    if (number < 0 || number > 3 || d.quant_tables[number] == nullptr) {
      fatal(d, msg_no_quant_table, {number});
    }
    auto* copy = pool_new<QuantTable>(d, pool_image);
    *copy = *d.quant_tables[number];
    c.quant_table = copy;
  }
}

InputStatus consume_markers(Decompressor& d) {
  InputController& controller = *d.input_controller;
  if (controller.eoi_seen) return reached_eoi;
  const InputStatus status = d.marker_reader->read_markers(d);
  if (status == reached_sos) {
    if (controller.in_headers) {
      // The first scan is started by select_decoder_modules once the modules exist.
      setup_frame(d);
      controller.in_headers = false;
    } else {
      if (!controller.multiple_scans) fatal(d, msg_eoi_expected);
      controller.start_pass(d);
    }
  } else if (status == reached_eoi) {
    controller.eoi_seen = true;
    if (controller.in_headers && d.marker_reader->sof_seen) fatal(d, msg_sof_no_sos);
  }
  return status;
}

InputStatus consume_scan_data(Decompressor& d) { return d.coefficient_controller->consume_data(d); }

}  // namespace

void InputController::reset(Decompressor& d) {
  consume = consume_markers;
  multiple_scans = false;
  eoi_seen = false;
  in_headers = true;
  d.error_manager->reset_error_manager(d);
  d.marker_reader->reset(d);
  d.coef_status = nullptr;
}

void InputController::start_pass(Decompressor& d) {
  setup_scan_geometry(d);
  latch_quant_tables(d);
  d.entropy_decoder->start_pass(d);
  d.coefficient_controller->start_pass(d);
  consume = consume_scan_data;
}

void InputController::finish_pass(Decompressor&) { consume = consume_markers; }

InputController* create_input_controller(Decompressor& d) {
  auto* controller = pool_new<InputController>(d, pool_permanent);
  controller->consume = consume_markers;
  d.input_controller = controller;
  return controller;
}

}  // namespace plorvex
