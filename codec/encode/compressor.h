#pragma once

// The compressor: writes one JPEG file from quantized DCT coefficient blocks (no pixels, no
// colour conversion, no forward DCT).

#include <cstddef>
#include <cstdint>

#include "codec/common/codec_common.h"
#include "codec/common/records.h"
#include "codec/common/scan_layout.h"
#include "codec/encode/candidate_layout.h"

namespace plorvex {

inline constexpr size_t default_symbol_record_limit = size_t{1} << 20;

class DestinationManager;
class CompressionMaster;
class CoefficientFeeder;
class MarkerWriter;
class EntropyEncoder;
class ScanSearch;
class ProcessorShare;

struct Compressor : CodecCommon {
  DestinationManager* destination = nullptr;
  uint32_t width = 0;
  uint32_t height = 0;
  int32_t input_component_count = 0;
  ColorSpace input_color_space = unknown;
  int32_t precision = 0;
  int32_t component_count = 0;
  ColorSpace color_space = unknown;
  ComponentInfo* components = nullptr;  // room for max_components, permanent pool
  QuantTable* quant_tables[4] = {};
  HuffTable* dc_huff_tables[4] = {};
  HuffTable* ac_huff_tables[4] = {};
  uint8_t arith_dc_lower[16] = {};
  uint8_t arith_dc_upper[16] = {};
  uint8_t arith_ac_split[16] = {};
  int32_t scan_count = 0;
  const ScanInfo* scan_script = nullptr;  // null: one sequential scan of all components
  bool arithmetic_coding = false;
  bool optimize_huffman = false;
  bool tuned_defaults = false;
  bool scan_optimization = false;
  // Threads the scan search may code candidates on; 1 codes them all on the caller's.
  int32_t search_threads = 1;
  // Processors other jobs have left free, which the search may take as further threads and
  // gives back when it ends; null: only search_threads.
  ProcessorShare* processor_share = nullptr;
  // The scan search writes the smallest of the job's own coding and other Huffman-coded
  // candidate frames; no effect with arithmetic coding or without a search.
  bool best_coding = false;
  // Bytes the record of a progressive scan's statistics pass may hold, which its output pass
  // then writes without coding the blocks again; 0 records nothing. The bound of the memory
  // each candidate scan in flight adds.
  size_t symbol_record_limit = default_symbol_record_limit;
  // The search over candidate scripts, when the caller installed one (use_scan_search).
  const ScanSearch* scan_search = nullptr;
  // Positions of the candidate script, recorded by the search's script builder.
  CandidateLayout candidate_layout;
  uint32_t restart_mcus = 0;
  int32_t restart_rows = 0;
  bool emit_jfif = false;
  uint8_t jfif_major = 0;
  uint8_t jfif_minor = 0;
  uint8_t jfif_units = 0;
  uint16_t jfif_x_density = 0;
  uint16_t jfif_y_density = 0;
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
