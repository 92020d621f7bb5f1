#pragma once

// The compressor: writes one JPEG file from quantized DCT coefficient blocks (no pixels, no
// colour conversion, no forward DCT).

#include <cstddef>
#include <cstdint>

#include "codec/common/codec_common.h"
#include "codec/common/records.h"
#include "codec/common/scan_layout.h"
#include "codec/encode/candidate_layout.h"
#include "codec/encode/compressor_parameters.h"

namespace plorvex {

class DestinationManager;
class CompressionMaster;
class CoefficientFeeder;
class MarkerWriter;
class EntropyEncoder;

struct Compressor : CodecCommon {
  DestinationManager* destination = nullptr;
  uint32_t width = 0;
  uint32_t height = 0;
  int32_t input_component_count = 0;
  ColorSpace input_color_space = ColorSpace::unknown;
  int32_t precision = 0;
  int32_t component_count = 0;
  ColorSpace color_space = ColorSpace::unknown;
  ComponentInfo* components = nullptr;  // room for max_components, permanent pool
  QuantTable* quant_tables[4] = {};
  HuffTable* dc_huff_tables[4] = {};
  HuffTable* ac_huff_tables[4] = {};
  ArithmeticConditioning conditioning;
  int32_t scan_count = 0;
  const ScanInfo* scan_script = nullptr;  // null: one sequential scan of all components
  CompressorParameters params;
  // Positions of the candidate script, recorded by the search's script builder.
  CandidateLayout candidate_layout;
  bool emit_jfif = false;
  JfifHeader jfif;
  bool emit_adobe = false;
  // Working state of the current job.
  bool progressive = false;
  ScanLayout layout;
  uint32_t mcu_rows = 0;
  int32_t Ss = 0;
  int32_t Se = 0;
  int32_t Ah = 0;
  int32_t Al = 0;
  CompressionMaster* compression_master = nullptr;
  CoefficientFeeder* coefficient_feeder = nullptr;
  MarkerWriter* marker_writer = nullptr;
  EntropyEncoder* entropy_encoder = nullptr;
  ScanInfo* script_storage = nullptr;
  int32_t script_storage_capacity = 0;
};

// The caller sets error_manager first.
void create_compressor(Compressor& c);
// Starts a job over one whole-image array per frame component, in frame order.
void write_coefficients(Compressor& c, VirtualBlockArray** arrays);
void write_marker(Compressor& c, int code, const uint8_t* data, uint32_t length);
void write_marker_header(Compressor& c, int code, uint32_t length);
void write_marker_byte(Compressor& c, int value);
void finish_compress(Compressor& c);
// The statistics and output passes of every scan of the job, as finish_compress runs them.
void run_passes(Compressor& c);

}  // namespace plorvex
