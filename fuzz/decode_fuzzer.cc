// Feeds arbitrary bytes through the decompressor: header, every scan, end of image. Any
// input must end in a result or a CodecError, never in a crash, a hang or a read outside
// the input.

#include <cstddef>
#include <cstdint>

#include "codec/common/codec_common.h"
#include "codec/common/error_manager.h"
#include "codec/decode/decompressor.h"
#include "codec/decode/marker_reader.h"
#include "codec/decode/source_manager.h"
#include "fuzz/quiet_error_manager.h"

namespace {

using namespace plorvex;

// Frames with more blocks than this are only read up to their header: decoding them would
// spend the fuzzer's time and memory on one input.
constexpr uint64_t max_fuzzed_blocks = uint64_t{1} << 20;

uint64_t frame_blocks(const Decompressor& d) {
  uint64_t blocks = 0;
  for (int32_t i = 0; i < d.component_count; ++i) {
    blocks += uint64_t{d.components[i].blocks_across} * d.components[i].blocks_down;
  }
  return blocks;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QuietErrorManager errors;
  init_error_manager(&errors);
  errors.trace_level = 10;  // format every trace message too

  Decompressor d;
  d.error_manager = &errors;
  try {
    create_decompressor(d);
    save_markers(d, 0xFE);
    for (int code = 0xE0; code <= 0xEF; ++code) save_markers(d, code);
    use_memory_source(d, data, size);
    read_header(d);
    if (frame_blocks(d) <= max_fuzzed_blocks) {
      read_coefficients(d);
      finish_decompress(d);
    }
  } catch (const CodecError&) {
    // A fatal message: the object has released its memory already.
  }
  destroy_codec(d);
  return 0;
}
