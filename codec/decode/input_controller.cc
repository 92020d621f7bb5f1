#include "codec/decode/input_controller.h"

#include <algorithm>

#include "codec/common/frame_geometry.h"
#include "codec/decode/coefficient_controller.h"
#include "codec/decode/entropy_decoder.h"
#include "codec/decode/marker_reader.h"

namespace plorvex {

namespace {

// Frame geometry, once the frame header and the first SOS have been read (T.81 A.1.1).
void setup_frame(Decompressor& d) {
  if (d.height > max_dimension || d.width > max_dimension) {
    fatal(d, msg_image_too_big, {static_cast<int32_t>(max_dimension)});
  }
  if (d.precision != 8) fatal(d, msg_bad_precision, {d.precision});
  if (d.component_count > max_components) fatal(d, msg_component_count, {d.component_count, max_components});

  size_frame_components(d, d.width, d.height, d.components, d.component_count, d.layout);
  for (int32_t i = 0; i < d.component_count; ++i) d.components[i].quant_table = nullptr;
  d.input_controller->multiple_scans = d.layout.scan_component_count < d.component_count || d.progressive;
}

// MCU layout of the current scan (T.81 A.2).
void setup_scan_geometry(Decompressor& d) { layout_scan_mcus(d, d.width, d.layout); }

// Each component keeps a copy of the quantization table in force at its first scan, so a
// later DQT that redefines the slot does not change what its coefficients were coded with.
void latch_quant_tables(Decompressor& d) {
  for (int32_t ci = 0; ci < d.layout.scan_component_count; ++ci) {
    ComponentInfo& c = *d.layout.scan_components[ci];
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
  if (controller.eoi_seen) return InputStatus::reached_eoi;
  const InputStatus status = d.marker_reader->read_markers(d);
  if (status == InputStatus::reached_sos) {
    if (controller.in_headers) {
      // The first scan is started by select_decoder_modules once the modules exist.
      setup_frame(d);
      controller.in_headers = false;
    } else {
      if (!controller.multiple_scans) fatal(d, msg_eoi_expected);
      controller.start_pass(d);
    }
  } else if (status == InputStatus::reached_eoi) {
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
