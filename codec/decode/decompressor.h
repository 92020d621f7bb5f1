#pragma once

// The decompressor: reads one JPEG file held in memory as far as its quantized DCT
// coefficients, never to pixels.

#include <cstdint>

#include "codec/common/codec_common.h"
#include "codec/common/records.h"
#include "codec/common/scan_layout.h"

namespace plorvex {

class SourceManager;
class MarkerReader;
class InputController;
class CoefficientController;
class EntropyDecoder;

// Result of one step of input.
enum class InputStatus : int32_t {
  reached_sos = 1,     // an SOS marker has been read and its scan may start
  reached_eoi = 2,     // the EOI marker has been read
  row_completed = 3,   // one more iMCU row of the current scan has been decoded
  scan_completed = 4,  // the last iMCU row of the current scan has been decoded
};

// The shortcuts the decoders may take; each gives the same coefficients and messages as the
// general path it skips, which the tests and the fuzzer check by clearing it.
struct DecompressorParameters {
  // The sequential and progressive Huffman decoders' fast paths.
  bool huffman_fast_path = true;
  // The arithmetic decoder fills the repeating tail of a scan whose data has ended instead of
  // decoding it MCU by MCU.
  bool arithmetic_tail_fill = true;
};

struct Decompressor : CodecCommon {
  SourceManager* source = nullptr;
  uint32_t width = 0;
  uint32_t height = 0;
  int32_t component_count = 0;
  ColorSpace color_space = ColorSpace::unknown;
  uint32_t input_imcu_row = 0;
  int32_t (*coef_status)[64] = nullptr;  // per component: Al of the last scan of each coefficient
  QuantTable* quant_tables[4] = {};
  HuffTable* dc_huff_tables[4] = {};
  HuffTable* ac_huff_tables[4] = {};
  int32_t precision = 0;
  ComponentInfo* components = nullptr;
  bool progressive = false;
  bool arithmetic = false;
  ArithmeticConditioning conditioning;
  uint32_t restart_interval = 0;
  bool jfif_seen = false;
  JfifHeader jfif;
  bool adobe_seen = false;
  uint8_t adobe_transform = 0;
  SavedMarker* saved_markers = nullptr;
  ScanLayout layout;
  int32_t Ss = 0;
  int32_t Se = 0;
  int32_t Ah = 0;
  int32_t Al = 0;
  int32_t pending_marker = 0;  // a marker whose two bytes were read but not yet processed
  CoefficientController* coefficient_controller = nullptr;
  InputController* input_controller = nullptr;
  MarkerReader* marker_reader = nullptr;
  EntropyDecoder* entropy_decoder = nullptr;
  DecompressorParameters params;
};

// The caller sets error_manager first.
void create_decompressor(Decompressor& d);
InputStatus read_header(Decompressor& d);
InputStatus consume_input(Decompressor& d);
// Returns one whole-image array per frame component, in frame order.
VirtualBlockArray** read_coefficients(Decompressor& d);
bool finish_decompress(Decompressor& d);

}  // namespace plorvex
