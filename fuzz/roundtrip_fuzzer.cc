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
// Byte 1: bits 0-2 the transform (0 none), bit 3 trim, bit 4 perfect, bit 5 grayscale,
// bit 6 more settings follow (see Extras).

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "codec/common/codec_common.h"
#include "codec/common/error_manager.h"
#include "codec/decode/decompressor.h"
#include "codec/decode/marker_reader.h"
#include "codec/decode/source_manager.h"
#include "codec/encode/compression_params.h"
#include "codec/encode/compressor.h"
#include "codec/encode/destination.h"
#include "codec/search/scan_optimization.h"
#include "fuzz/quiet_error_manager.h"
#include "metadata/exif_dimensions.h"
#include "metadata/marker_copy.h"
#include "tool/scan_script_reader.h"
#include "transform/critical_parameters.h"
#include "transform/transform.h"

namespace {

using namespace plorvex;

// Frames with more blocks than this are skipped: one input must not take the fuzzer's
// time and memory. A quarter of the decoder target's limit, because the rewrite codes every
// block several times (a 2^20-block frame took 21 s under the sanitizers with the fixed
// progressive script, close to the 25 s timeout).
constexpr uint64_t max_fuzzed_blocks = uint64_t{1} << 18;
// Arithmetic decoding and coding cost several times as much per block under the sanitizers,
// so arithmetic frames get a lower limit to keep single inputs well below the timeout.
constexpr uint64_t max_fuzzed_arithmetic_blocks = uint64_t{1} << 15;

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

// The optional settings after byte 1, each taking the bytes it needs in this order:
// a flag byte (bit 0 keep every marker, so the Exif rewrite runs; bit 1 crop; bit 2 an ICC
// profile; bit 3 a scan script), then for a crop four bytes (width - 1, height - 1, x and y
// offsets; bits 7 of the width and x bytes ask for a forced width and a far-edge offset),
// for a profile two bytes of length - 1, for a script a count byte and three bytes a scan.
struct Extras {
  CopyOption copy = CopyOption::comments;
  std::string crop;
  std::string icc;
  std::string scans;
};

bool take(const uint8_t*& data, size_t& size, size_t count) {
  if (size < count) return false;
  data += count;
  size -= count;
  return true;
}

bool read_extras(const uint8_t*& data, size_t& size, Extras& extras) {
  const uint8_t* p = data;
  if (!take(data, size, 1)) return false;
  const uint8_t flags = p[0];
  if ((flags & 1) != 0) extras.copy = CopyOption::all;
  if ((flags & 2) != 0) {
    p = data;
    if (!take(data, size, 4)) return false;
    extras.crop = std::to_string((p[0] & 0x7F) + 1) + ((p[0] & 0x80) != 0 ? "f" : "") + "x" +
                  std::to_string(p[1] + 1) + ((p[2] & 0x80) != 0 ? "-" : "+") + std::to_string(p[2] & 0x7F) +
                  "+" + std::to_string(p[3]);
  }
  if ((flags & 4) != 0) {
    p = data;
    if (!take(data, size, 2)) return false;
    const size_t length = (size_t{p[0]} << 8 | p[1]) + 1;
    extras.icc.resize(length);
    for (size_t i = 0; i < length; ++i) extras.icc[i] = static_cast<char>(i * 131 + p[1]);
    if (extras.copy == CopyOption::all) extras.copy = CopyOption::all_but_icc;
  }
  if ((flags & 8) != 0) {
    p = data;
    if (!take(data, size, 1)) return false;
    const int count = p[0] % 16 + 1;
    p = data;
    if (!take(data, size, size_t{3} * count)) return false;
    // Component mask, Ss, Se and the two halves of Ah and Al: mostly in range, so the
    // writer's own checks and the coders both see use.
    for (int i = 0; i < count; ++i, p += 3) {
      for (int ci = 0; ci < 4; ++ci) {
        if ((p[0] >> ci & 1) != 0) extras.scans += std::to_string(ci) + " ";
      }
      if (extras.scans.empty() || extras.scans.back() != ' ') extras.scans += "0 ";
      extras.scans += ": " + std::to_string(p[1] & 63) + " " + std::to_string(p[2] & 63) + " " +
                      std::to_string(p[0] >> 4 & 15) + " " + std::to_string((p[1] >> 6) | (p[2] >> 6 << 2)) +
                      ";\n";
    }
  }
  return true;
}

// Installs a scan script from text through the same reader the tool uses on a file.
bool install_scan_script(Compressor& c, const std::string& text) {
  const int fd = memfd_create("scans", 0);
  if (fd < 0) std::abort();
  if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::abort();
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  const bool installed = read_scan_script(c, path.c_str());
  close(fd);
  return installed;
}

// A script may leave out coefficients or their low bits on purpose; the blocks are compared
// only when every coefficient of every component reaches bit 0 in some scan.
bool script_sends_everything(const Compressor& c) {
  uint64_t finished[max_components] = {};
  for (int32_t i = 0; i < c.scan_count; ++i) {
    const ScanInfo& scan = c.scan_script[i];
    if (scan.Al != 0) continue;
    const uint64_t band =
        (scan.Se >= 63 ? ~uint64_t{0} : (uint64_t{1} << (scan.Se + 1)) - 1) >> scan.Ss << scan.Ss;
    for (int32_t k = 0; k < scan.component_count && k < max_scan_components; ++k) {
      const int32_t ci = scan.component_indexes[k];
      if (ci >= 0 && ci < max_components) finished[ci] |= band;
    }
  }
  for (int32_t ci = 0; ci < c.component_count && ci < max_components; ++ci) {
    if (finished[ci] != ~uint64_t{0}) return false;
  }
  return true;
}

// The profile as the reader finds it in the APP2 markers of the rewritten file.
std::string embedded_profile(const Decompressor& r) {
  std::string profile;
  for (const SavedMarker* m = r.saved_markers; m != nullptr; m = m->next) {
    if (m->code == 0xE2 && m->data_length >= 14) {
      profile.append(reinterpret_cast<const char*>(m->data) + 14, m->data_length - 14);
    }
  }
  return profile;
}

// The read-back check counts warnings about the file's structure and data only: a marker
// copied verbatim from the input may carry its own complaints (a JFIF version 2 header, an
// Adobe marker with an unknown colour transform).
class ReadbackErrorManager : public QuietErrorManager {
 public:
  void emit_message(CodecCommon& codec, int level) override {
    if (level < 0 && (message_code == msg_warn_jfif_major || message_code == msg_warn_adobe_transform))
      return;
    QuietErrorManager::emit_message(codec, level);
  }
};

// Encoder refusals that valid input may legitimately meet.
bool tolerated_encoder_error(MessageCode code, const TransformInfo& info, const Extras& extras) {
  switch (code) {
    case msg_bad_progression_script:  // a script the writer refuses
    case msg_bad_scan_script:
    case msg_missing_data:
      return !extras.scans.empty();
    case msg_conversion_not_supported:  // grayscale asked of a frame that has no luminance to keep
      return info.force_grayscale;
    case msg_no_quant_table:                // a component no scan reached names a table never sent
    case msg_dct_coefficient_out_of_range:  // coefficients the standard tables cannot code
    case msg_mismatched_quant_table:        // a quantization table slot reused with new values
    case msg_component_count:               // frames the writer refuses
    case msg_bad_mcu_size:
    case msg_bad_sampling:
    case msg_bad_component_id:  // a repeated identifier that would name another component
      return true;
    default:
      return false;
  }
}

void apply_profile(Compressor& c, int profile, int restart_choice) {
  // copy_critical_parameters has applied the defaults of c.params.tuned_defaults already.
  switch (profile) {
    case sequential_standard:
      break;
    case sequential_optimized:
      c.params.optimize_huffman = true;
      break;
    case fixed_progressive:
      c.params.scan_optimization = false;
      simple_progression(c);
      break;
    case searched_progressive:
      simple_progression(c);
      break;
    case sequential_arithmetic:
      c.params.arithmetic_coding = true;
      break;
    case progressive_arithmetic:
      c.params.arithmetic_coding = true;
      c.params.scan_optimization = false;
      simple_progression(c);
      break;
    case progressive_standard_tables:
      c.params.scan_optimization = false;
      simple_progression(c);
      break;
    case searched_standard_tables:
      c.params.optimize_huffman = false;
      simple_progression(c);
      break;
  }
  switch (restart_choice) {
    case 1:
      c.params.restart_mcus = 1;
      c.params.restart_rows = 0;
      break;
    case 2:
      c.params.restart_mcus = 7;
      c.params.restart_rows = 0;
      break;
    case 3:
      c.params.restart_mcus = 0;
      c.params.restart_rows = 1;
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
  const bool has_extras = (data[1] & 0x40) != 0;
  data += 2;
  size -= 2;
  Extras extras;
  if (has_extras && !read_extras(data, size, extras)) return 0;
  if (!extras.crop.empty() && !parse_crop_spec(info, extras.crop.c_str())) finding("crop text refused");

  QuietErrorManager decompressor_errors;
  QuietErrorManager compressor_errors;
  ReadbackErrorManager readback_errors;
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
    setup_marker_copy(d, extras.copy);
    read_header(d);
    if (extras.copy == CopyOption::all_but_icc) drop_app2_but_mpf_index(d);
    if (frame_blocks(d) > (d.arithmetic ? max_fuzzed_arithmetic_blocks : max_fuzzed_blocks)) {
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
  uint32_t planned_width = 0;
  uint32_t planned_height = 0;
  bool complete_script = true;
  uint32_t output_size = 0;
  std::FILE* stream = nullptr;
  char* stream_buffer = nullptr;
  size_t stream_size = 0;
  try {
    create_compressor(c);
    use_scan_search(c);
    c.params.tuned_defaults = tuned_profile(profile);
    copy_critical_parameters(d, c);
    VirtualBlockArray** destination_arrays = adjust_transform_parameters(d, c, source_arrays, info);
    match_kept_exif_to_frame(d, c);
    planned_width = c.width;
    planned_height = c.height;
    apply_profile(c, profile, restart_choice);
    if (!extras.scans.empty()) {
      if (!install_scan_script(c, extras.scans)) finding("script text refused");
      complete_script = script_sends_everything(c);
    }
    if (stream_destination) {
      stream = open_memstream(&stream_buffer, &stream_size);
      if (stream == nullptr) std::abort();
      use_stream_destination(c, stream);
    } else {
      use_memory_destination(c, &output.buffer, &output_size);
    }
    write_coefficients(c, destination_arrays);
    execute_marker_copy(d, c);
    if (!extras.icc.empty()) {
      write_icc_profile(c, reinterpret_cast<const uint8_t*>(extras.icc.data()),
                        static_cast<uint32_t>(extras.icc.size()));
    }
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
    if (tolerated_encoder_error(error.code(), info, extras)) return 0;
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
    save_markers(r, 0xE2);
    read_header(r);
    VirtualBlockArray** readback_arrays = read_coefficients(r);
    if (readback_errors.num_warnings != 0) finding("the rewritten file reads back with warnings");
    if (r.width != planned_width || r.height != planned_height) finding("not the planned size");
    if (!extras.icc.empty() && embedded_profile(r) != extras.icc) finding("the ICC profile differs");
    const bool same_geometry =
        info.transform == TransformCode::none && !info.force_grayscale && !info.crop && complete_script;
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
