// Feeds arbitrary bytes through the decompressor: header, every scan, end of image. Any
// input must end in a result or a CodecError, never in a crash, a hang or a read outside
// the input. Each input is read twice, with the fast paths (the Huffman decoders' and the
// arithmetic decoder's filling of a repeating tail) and without them, and both reads must
// give the same coefficients and the same messages.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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

// Keeps every message's text, in order.
class RecordingErrorManager : public QuietErrorManager {
 public:
  void output_message(CodecCommon& codec) override {
    char text[message_buffer_size];
    format_message(codec, text);
    log += text;
    log += '\n';
  }
  std::string log;
};

struct Outcome {
  std::string messages;
  std::vector<int16_t> coefficients;
  bool operator==(const Outcome&) const = default;
};

Outcome read_all(const uint8_t* data, size_t size, bool fast_path) {
  RecordingErrorManager errors;
  init_error_manager(&errors);
  errors.trace_level = 10;  // format every trace message too

  Outcome out;
  Decompressor d;
  d.error_manager = &errors;
  try {
    create_decompressor(d);
    d.params.huffman_fast_path = fast_path;
    d.params.arithmetic_tail_fill = fast_path;
    save_markers(d, 0xFE);
    for (int code = 0xE0; code <= 0xEF; ++code) save_markers(d, code);
    use_memory_source(d, data, size);
    read_header(d);
    if (frame_blocks(d) <= max_fuzzed_blocks) {
      VirtualBlockArray** arrays = read_coefficients(d);
      for (int32_t c = 0; c < d.component_count; ++c) {
        const ComponentInfo& info = d.components[c];
        for (uint32_t row = 0; row < info.blocks_down; ++row) {
          const CoefBlockArray rows = d.memory_manager->access_virt_block_array(d, arrays[c], row, 1, false);
          for (uint32_t column = 0; column < info.blocks_across; ++column) {
            out.coefficients.insert(out.coefficients.end(), rows[0][column].coef, rows[0][column].coef + 64);
          }
        }
      }
      finish_decompress(d);
    }
  } catch (const CodecError&) {
    // A fatal message: the object has released its memory already.
  }
  destroy_codec(d);
  out.messages = std::move(errors.log);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!(read_all(data, size, true) == read_all(data, size, false))) __builtin_trap();
  return 0;
}
