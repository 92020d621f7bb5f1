/*
 * Drives a Decompressor from creation to the end of its file, with d.state recording how far it
 * has come. Header input is consumed until the first SOS, when the colour space is derived. The
 * decoding modules are built only when coefficients are requested, because their choice depends on
 * header fields. The expected order is create_decompressor, read_header, read_coefficients,
 * finish_decompress.
 */
#include "codec/decode/decompressor.h"

#include "codec/decode/coefficient_controller.h"
#include "codec/decode/entropy_decoder.h"
#include "codec/decode/input_controller.h"
#include "codec/decode/marker_reader.h"
#include "codec/decode/source_manager.h"

namespace plorvex {

namespace {

constexpr int32_t adobe_transform_none = 0;
constexpr int32_t adobe_transform_ycbcr = 1;
constexpr int32_t adobe_transform_ycck = 2;

// JFIF outranks Adobe: with both markers seen, an Adobe transform of 0 still gives ycbcr.
// Component ids count only when neither was seen. Reads components[0] to [2], so it needs three
// components.
ColorSpace three_component_color_space(Decompressor& d) {
  if (d.jfif_seen) return ColorSpace::ycbcr;
  if (d.adobe_seen) {
    if (d.adobe_transform == adobe_transform_none) return ColorSpace::rgb;
    if (d.adobe_transform != adobe_transform_ycbcr) warn(d, msg_warn_adobe_transform, {d.adobe_transform});
    return ColorSpace::ycbcr;
  }
  const int32_t id0 = d.components[0].id;
  const int32_t id1 = d.components[1].id;
  const int32_t id2 = d.components[2].id;
  if (id0 == 1 && id1 == 2 && id2 == 3) return ColorSpace::ycbcr;
  if (id0 == 'R' && id1 == 'G' && id2 == 'B') return ColorSpace::rgb;
  trace(d, 1, msg_trace_unknown_ids, {id0, id1, id2});
  return ColorSpace::ycbcr;
}

// The colour space of the JPEG data, from the component count and the JFIF or Adobe
// markers seen before the first scan.
void apply_header_defaults(Decompressor& d) {
  switch (d.component_count) {
    case 1:
      d.color_space = ColorSpace::grayscale;
      break;
    case 3:
      d.color_space = three_component_color_space(d);
      break;
    case 4:
      // Without an Adobe marker, four components mean cmyk. A transform of 1 warns and is still
      // taken as ycck.
      if (!d.adobe_seen || d.adobe_transform == adobe_transform_none) {
        d.color_space = ColorSpace::cmyk;
      } else {
        if (d.adobe_transform != adobe_transform_ycck) warn(d, msg_warn_adobe_transform, {d.adobe_transform});
        d.color_space = ColorSpace::ycck;
      }
      break;
    default:
      d.color_space = ColorSpace::unknown;
      break;
  }
}

// The entropy decoder must exist first, since create_coefficient_controller asks it for the side
// bytes per block. That call also requests the arrays, which are realized before the first scan
// starts.
void select_decoder_modules(Decompressor& d) {
  if (d.arithmetic) {
    d.entropy_decoder = create_arithmetic_decoder(d);
  } else if (d.progressive) {
    d.entropy_decoder = create_progressive_huffman_decoder(d);
  } else {
    d.entropy_decoder = create_sequential_huffman_decoder(d);
  }
  create_coefficient_controller(d);
  d.memory_manager->realize_virt_arrays(d);
  d.input_controller->start_pass(d);
}

}  // namespace

void create_decompressor(Decompressor& d) {
  ErrorManager* const error_manager = d.error_manager;
  // Resets every field, including source and params, so the caller must set those after this call;
  // only error_manager is carried over.
  d = Decompressor{};
  d.error_manager = error_manager;
  d.is_decoder = true;
  init_memory_manager(d);
  create_marker_reader(d);
  create_input_controller(d);
  d.state = GlobalState::decoder_start;
}

InputStatus read_header(Decompressor& d) {
  check_state(d, {GlobalState::decoder_start, GlobalState::decoder_in_header});
  const InputStatus status = consume_input(d);
  if (status == InputStatus::reached_eoi) fatal(d, msg_no_image);
  return status;
}

InputStatus consume_input(Decompressor& d) {
  switch (d.state) {
    case GlobalState::decoder_start:
      d.input_controller->reset(d);
      d.source->start(d);
      d.state = GlobalState::decoder_in_header;
      [[fallthrough]];
    case GlobalState::decoder_in_header: {
      const InputStatus status = d.input_controller->consume(d);
      if (status == InputStatus::reached_sos) {
        apply_header_defaults(d);
        d.state = GlobalState::decoder_ready;
      }
      return status;
    }
    // Repeated calls consume nothing here: read_coefficients must select the modules before scan
    // data can be read.
    case GlobalState::decoder_ready:
      return InputStatus::reached_sos;
    case GlobalState::decoder_stopping:
      return InputStatus::reached_eoi;
    default:
      fatal(d, msg_bad_state, {static_cast<int32_t>(d.state)});
  }
}

// A call in decoder_ready runs through both blocks; a later one in decoder_stopping skips them and
// returns the same arrays.
VirtualBlockArray** read_coefficients(Decompressor& d) {
  if (d.state == GlobalState::decoder_ready) {
    select_decoder_modules(d);
    d.state = GlobalState::decoder_reading_coefficients;
  }
  if (d.state == GlobalState::decoder_reading_coefficients) {
    // Row and scan results are ignored, so all scans up to EOI are decoded into the same arrays.
    while (d.input_controller->consume(d) != InputStatus::reached_eoi) {
    }
    d.state = GlobalState::decoder_stopping;
  }
  check_state(d, {GlobalState::decoder_stopping});
  return d.coefficient_controller->whole_image;
}

bool finish_decompress(Decompressor& d) {
  // read_coefficients sets this state once it reaches EOI.
  check_state(d, {GlobalState::decoder_stopping});
  while (!d.input_controller->eoi_seen) d.input_controller->consume(d);
  d.source->finish(d);
  abort_codec(d);
  return true;
}

}  // namespace plorvex
