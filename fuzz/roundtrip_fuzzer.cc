// Round trip of arbitrary bytes: whenever the decompressor reads an input as far as its
// coefficients (warnings allowed), rewriting them must succeed, and the new file must read
// back without a single warning to exactly the same coefficients, dimensions, sampling and
// quantizers. Any failed check aborts, so that libFuzzer saves the input.
//
// Input layout: byte 0 chooses the writer's settings, byte 1 the lossless transform, the
// rest is the JPEG file. scripts/fuzz.sh prefixes every seed with several such pairs.
//
// Byte 0: bits 0-2 the coding profile (see Profile), bits 3-4 the restart interval, bit 5
// a stream destination in place of the memory one.
// Byte 1: bits 0-2 the transform (0 none), bit 3 trim, bit 4 perfect, bit 5 grayscale.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "codec/common/codec_common.h"
#include "codec/common/error_manager.h"
#include "codec/decode/decompressor.h"
#include "codec/decode/source_manager.h"
#include "codec/encode/compression_params.h"
#include "codec/encode/compressor.h"
#include "codec/encode/destination.h"
#include "fuzz/quiet_error_manager.h"
#include "transform/transform.h"

namespace {

using namespace plorvex;

// Frames with more blocks than this are skipped: one input must not take the fuzzer's
// time and memory. A quarter of the decoder target's limit, because the rewrite codes every
// block several times (a 2^20-block frame took 21 s under the sanitizers with the fixed
// progressive script, close to the 25 s timeout).
constexpr uint64_t max_fuzzed_blocks = uint64_t{1} << 18;

enum Profile : int {
  sequential_standard = 0,  // standard defaults, standard Huffman tables
  sequential_optimized = 1,
  fixed_progressive = 2,  // the fixed script with optimized tables
  searched_progressive = 3,
  sequential_arithmetic = 4,
  progressive_arithmetic = 5,
  progressive_standard_tables = 6,
  searched_standard_tables = 7,
};

uint64_t frame_blocks(const Decompressor& d) {
  uint64_t blocks = 0;
  for (int32_t i = 0; i < d.component_count; ++i) {
    blocks += uint64_t{d.components[i].blocks_across} * d.components[i].blocks_down;
  }
  return blocks;
}

[[noreturn]] void finding(const char* what) {
  std::fprintf(stderr, "roundtrip finding: %s\n", what);
  std::abort();
}

// Encoder refusals that valid input may legitimately meet.
bool tolerated_encoder_error(MessageCode code, const TransformInfo& info) {
  switch (code) {
    case msg_conversion_not_supported:  // grayscale asked of a frame that has no luminance to keep
      return info.force_grayscale;
    case msg_no_quant_table:                // a component no scan reached names a table never sent
    case msg_dct_coefficient_out_of_range:  // coefficients the standard tables cannot code
    case msg_mismatched_quant_table:        // a quantization table slot reused with new values
    case msg_component_count:               // frames the writer refuses
    case msg_bad_mcu_size:
    case msg_bad_sampling:
      return true;
    default:
      return false;
  }
}

void apply_profile(Compressor& c, int profile, int restart_choice) {
  // copy_critical_parameters has applied the defaults of c.tuned_defaults already.
  switch (profile) {
    case sequential_standard:
      break;
    case sequential_optimized:
      c.optimize_huffman = true;
      break;
    case fixed_progressive:
      c.scan_optimization = false;
      simple_progression(c);
      break;
    case searched_progressive:
      simple_progression(c);
      break;
    case sequential_arithmetic:
      c.arithmetic_coding = true;
      break;
    case progressive_arithmetic:
      c.arithmetic_coding = true;
      c.scan_optimization = false;
      simple_progression(c);
      break;
    case progressive_standard_tables:
      c.scan_optimization = false;
      simple_progression(c);
      break;
    case searched_standard_tables:
      c.optimize_huffman = false;
      simple_progression(c);
      break;
  }
  switch (restart_choice) {
    case 1:
      c.restart_mcus = 1;
      c.restart_rows = 0;
      break;
    case 2:
      c.restart_mcus = 7;
      c.restart_rows = 0;
      break;
    case 3:
      c.restart_mcus = 0;
      c.restart_rows = 1;
      break;
    default:
      break;
  }
}

bool tuned_profile(int profile) { return profile == fixed_progressive || profile == searched_progressive; }

// Compares what was written with what was read back: the frame, and every block.
void compare(Decompressor& expected, VirtualBlockArray** expected_arrays, Decompressor& actual,
             VirtualBlockArray** actual_arrays, bool same_geometry) {
  if (!same_geometry) return;
  if (actual.component_count != expected.component_count) finding("component count differs");
  if (actual.width != expected.width || actual.height != expected.height) finding("dimensions differ");
  for (int32_t ci = 0; ci < expected.component_count; ++ci) {
    const ComponentInfo& e = expected.components[ci];
    const ComponentInfo& a = actual.components[ci];
    // A single component is always written with 1 x 1 sampling: its blocks are the same.
    if (expected.component_count > 1 && (e.h_sampling != a.h_sampling || e.v_sampling != a.v_sampling)) {
      finding("sampling differs");
    }
    if (e.blocks_across != a.blocks_across || e.blocks_down != a.blocks_down) {
      finding("component size differs");
    }
    if (e.quant_table != nullptr && a.quant_table != nullptr &&
        std::memcmp(e.quant_table->values, a.quant_table->values, sizeof e.quant_table->values) != 0) {
      finding("quantizer differs");
    }
    for (uint32_t row = 0; row < e.blocks_down; ++row) {
      CoefBlockArray er =
          expected.memory_manager->access_virt_block_array(expected, expected_arrays[ci], row, 1, false);
      CoefBlockArray ar =
          actual.memory_manager->access_virt_block_array(actual, actual_arrays[ci], row, 1, false);
      if (std::memcmp(er[0], ar[0], sizeof(CoefBlock) * e.blocks_across) != 0) {
        std::fprintf(stderr, "component %d row %u\n", ci, row);
        finding("coefficients differ");
      }
    }
  }
}

struct FreeOnExit {
  uint8_t* buffer = nullptr;
  ~FreeOnExit() { std::free(buffer); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int profile = data[0] & 7;
  const int restart_choice = (data[0] >> 3) & 3;
  const bool stream_destination = (data[0] & 0x20) != 0;
  TransformInfo info;
  info.transform = static_cast<TransformCode>(data[1] & 7);
  info.trim = (data[1] & 0x08) != 0;
  info.perfect = (data[1] & 0x10) != 0;
  info.force_grayscale = (data[1] & 0x20) != 0;
  data += 2;
  size -= 2;

  QuietErrorManager decompressor_errors;
  QuietErrorManager compressor_errors;
  QuietErrorManager readback_errors;
  init_error_manager(&decompressor_errors);
  init_error_manager(&compressor_errors);
  init_error_manager(&readback_errors);

  Decompressor d;
  d.error_manager = &decompressor_errors;
  Compressor c;
  c.error_manager = &compressor_errors;
  Decompressor r;
  r.error_manager = &readback_errors;

  // Reading the input: any CodecError here is simply the input's rejection.
  VirtualBlockArray** source_arrays = nullptr;
  try {
    create_decompressor(d);
    use_memory_source(d, data, size);
    read_header(d);
    if (frame_blocks(d) > max_fuzzed_blocks) {
      destroy_codec(d);
      return 0;
    }
    if (!request_transform_workspace(d, info)) {  // not perfect: the tool stops here too
      destroy_codec(d);
      return 0;
    }
    source_arrays = read_coefficients(d);
  } catch (const CodecError&) {
    destroy_codec(d);
    return 0;
  }

  // Writing it: only the refusals listed above may stop it.
  FreeOnExit output;
  uint32_t output_size = 0;
  std::FILE* stream = nullptr;
  char* stream_buffer = nullptr;
  size_t stream_size = 0;
  try {
    create_compressor(c);
    c.tuned_defaults = tuned_profile(profile);
    copy_critical_parameters(d, c);
    VirtualBlockArray** destination_arrays = adjust_transform_parameters(d, c, source_arrays, info);
    apply_profile(c, profile, restart_choice);
    if (stream_destination) {
      stream = open_memstream(&stream_buffer, &stream_size);
      if (stream == nullptr) std::abort();
      use_stream_destination(c, stream);
    } else {
      use_memory_destination(c, &output.buffer, &output_size);
    }
    write_coefficients(c, destination_arrays);
    execute_transform(d, c, source_arrays, info);
    finish_compress(c);
  } catch (const CodecError& error) {
    output.buffer = nullptr;  // until finish the destination's buffer belongs to its pool
    if (stream != nullptr) {
      std::fclose(stream);
      std::free(stream_buffer);
    }
    destroy_codec(c);
    destroy_codec(d);
    if (tolerated_encoder_error(error.code(), info)) return 0;
    std::fprintf(stderr, "encoder message %d: %s\n", static_cast<int>(error.code()), error.what());
    finding("the compressor refused coefficients it was given");
  }
  if (compressor_errors.num_warnings != 0) finding("the compressor warned");
  if (stream != nullptr) {
    std::fclose(stream);
    output.buffer = reinterpret_cast<uint8_t*>(stream_buffer);
    output_size = static_cast<uint32_t>(stream_size);
  }
  destroy_codec(c);
  // Reproducing a finding by hand: the rewritten file is kept where this variable says.
  if (const char* keep = std::getenv("PLORVEX_ROUNDTRIP_OUTPUT")) {
    if (std::FILE* kept = std::fopen(keep, "wb")) {
      std::fwrite(output.buffer, 1, output_size, kept);
      std::fclose(kept);
    }
  }

  // Reading it back: must succeed without warnings and give the same coefficients.
  try {
    create_decompressor(r);
    use_memory_source(r, output.buffer, output_size);
    read_header(r);
    VirtualBlockArray** readback_arrays = read_coefficients(r);
    if (readback_errors.num_warnings != 0) finding("the rewritten file reads back with warnings");
    const bool same_geometry = info.transform == none && !info.force_grayscale;
    compare(d, source_arrays, r, readback_arrays, same_geometry);
    finish_decompress(r);
    if (readback_errors.num_warnings != 0) finding("the rewritten file ends with warnings");
  } catch (const CodecError& error) {
    std::fprintf(stderr, "readback message %d: %s\n", static_cast<int>(error.code()), error.what());
    finding("the rewritten file does not read back");
  }
  destroy_codec(r);
  try {
    finish_decompress(d);
  } catch (const CodecError&) {
  }
  destroy_codec(d);
  return 0;
}
