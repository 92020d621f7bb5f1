// plorvex::rewrite() as the tool's run sequence performs it, in memory. It stands in for the
// library's own rewrite() until that lands, so that the collection calls can be built and
// tested; remove this file then. -scans scripts are not taken here.

#include <algorithm>
#include <climits>
#include <memory>

#include "codec/common/error_manager.h"
#include "codec/decode/decompressor.h"
#include "codec/decode/source_manager.h"
#include "codec/encode/compression_params.h"
#include "codec/encode/compressor.h"
#include "codec/encode/destination.h"
#include "library/exif_orientation.h"
#include "library/transform_codes.h"
#include "plorvex/rewrite.h"
#include "tool/marker_copy.h"
#include "tool/switches.h"
#include "transform/transform.h"

namespace plorvex {

namespace {

// Warnings and trace lines go to the result (and the caller's callback), never to stderr;
// a fatal error becomes the RewriteError's text.
class CollectingErrorManager : public ErrorManager {
 public:
  CollectingErrorManager(RewriteResult& result, const RewriteOptions& options)
      : result_(result), options_(options) {}
  // Formats the text while the codec is still whole, then releases its memory. The codec is left
  // without a memory manager and marked destroyed before the throw, because ~Objects() still calls
  // destroy_codec() on it while unwinding.
  [[noreturn]] void error_exit(CodecCommon& codec) override {
    char text[message_buffer_size];
    format_message(codec, text);
    if (codec.memory_manager != nullptr) codec.memory_manager->self_destruct(codec);
    codec.memory_manager = nullptr;
    codec.state = destroyed;
    throw CodecError(static_cast<MessageCode>(message_code), text);
  }
  void output_message(CodecCommon& codec) override {
    char text[message_buffer_size];
    format_message(codec, text);
    result_.messages.emplace_back(text);
    if (options_.on_message) options_.on_message(text);
  }

 private:
  RewriteResult& result_;
  const RewriteOptions& options_;
};

// Owns both codec objects, so that they are destroyed on a normal return and on a throw alike.
// rewrite() declares it after the two error managers, so it is destroyed before them and the
// codecs' pointers to them stay valid until then.
struct Objects {
  Decompressor d;
  Compressor c;
  ~Objects() {
    destroy_codec(c);
    destroy_codec(d);
  }
};

// When a new ICC profile is supplied, "all" becomes copy_all_but_icc, so that the input's own
// profile is not copied beside the new one. The other two choices ignore icc.
CopyOption copy_option(MarkerCopy copy, bool icc) {
  switch (copy) {
    case MarkerCopy::none:
      return copy_none;
    case MarkerCopy::comments:
      return copy_comments;
    case MarkerCopy::all:
      return icc ? copy_all_but_icc : copy_all;
  }
  return copy_comments;
}

}  // namespace

// Options that can be judged without decoding are checked before the try block, and their refusals
// carry code 0. The codec calls inside it depend on their order: header, workspace, coefficients,
// parameters, then output. A CodecError raised there is turned into a RewriteError with the same
// code and text.
RewriteResult rewrite(const uint8_t* data, size_t size, const RewriteOptions& options) {
  if (!options.scan_script.empty()) throw RewriteError(0, "scan scripts are not taken by this build");
  RewriteResult result;
  CollectingErrorManager decompressor_errors(result, options);
  CollectingErrorManager compressor_errors(result, options);
  Objects objects;
  Decompressor& d = objects.d;
  Compressor& c = objects.c;
  d.error_manager = init_error_manager(&decompressor_errors);
  create_decompressor(d);
  c.error_manager = init_error_manager(&compressor_errors);
  create_compressor(c);
  c.tuned_defaults = options.coding != Coding::revert;
  d.error_manager->trace_level = c.error_manager->trace_level = options.trace_level;
  if (options.max_memory != 0) {
    // Clamped before the narrowing cast: a limit of 3000000000 becomes 2147483647 instead of a
    // wrapped, negative one. Zero never gets here and leaves the memory managers' own limits in
    // force.
    const auto limit = static_cast<int32_t>(std::min<uint64_t>(options.max_memory, INT32_MAX));
    d.memory_manager->max_memory_to_use = c.memory_manager->max_memory_to_use = limit;
  }

  TransformInfo info;
  info.transform = engine_transform(options.transform);
  info.trim = options.trim;
  info.perfect = options.perfect;
  info.force_grayscale = options.grayscale;
  if (!options.crop.empty() && !parse_crop_spec(info, options.crop.c_str())) {
    throw RewriteError(0, "bogus -crop argument '" + options.crop + "'");
  }
  if (options.autorotate) {
    if (options.transform != Transform::none) {
      throw RewriteError(0, "-autorotate does not combine with an explicit transform");
    }
    info.transform = engine_transform(orientation_transform(read_exif_orientation(data, size)));
    // Edge blocks that cannot be turned are dropped, unless perfect was asked for; then the
    // perfection check below refuses the image instead.
    if (!options.perfect) info.trim = true;
  }
  const bool icc = !options.icc_profile.empty();
  const CopyOption copy = copy_option(options.copy, icc);

  try {
    use_memory_source(d, data, size);
    // Must precede read_header(), which reads the markers and keeps those asked for here.
    setup_marker_copy(d, copy);
    read_header(d);
    // Needs the dimensions from read_header(), and must come before read_coefficients() so that
    // the workspace arrays are requested before the coefficient arrays are allocated.
    if (!request_transform_workspace(d, info)) throw RewriteError(0, "transformation is not perfect");
    VirtualBlockArray** source_arrays = read_coefficients(d);
    copy_critical_parameters(d, c);
    VirtualBlockArray** destination_arrays = adjust_transform_parameters(d, c, source_arrays, info);
    if (options.autorotate && info.transform != none)
      make_kept_exif_upright(d, options, orientation_transform(read_exif_orientation(data, size)));

    if (options.coding == Coding::fastcrush) c.scan_optimization = false;
    if (options.coding == Coding::arithmetic) c.arithmetic_coding = true;
    if (c.scan_count != 0) simple_progression(c);
    if (!options.restart.empty() && !apply_restart_value(c, options.restart.c_str())) {
      throw RewriteError(0, "bad restart interval '" + options.restart + "'");
    }

    uint8_t* output = nullptr;
    uint32_t output_size = 0;
    use_memory_destination(c, &output, &output_size);
    // Starts the output without encoding the blocks yet. That leaves room to write the copied
    // markers and the profile next, and lets execute_transform() fill the destination arrays
    // before finish_compress() encodes them.
    write_coefficients(c, destination_arrays);
    execute_marker_copy(d, c);
    if (icc)
      write_icc_profile(c, options.icc_profile.data(), static_cast<uint32_t>(options.icc_profile.size()));
    execute_transform(d, c, source_arrays, info);
    finish_compress(c);
    // Takes over the buffer the memory destination allocated, so it is freed even if copying it
    // into the result throws.
    const std::unique_ptr<uint8_t, decltype(&std::free)> owner(output, &std::free);
    const bool input_has_what_was_asked = info.transform == none && !info.crop && !info.force_grayscale &&
                                          !icc && copy != copy_none && c.restart_rows == 0 &&
                                          c.restart_mcus == 0 && options.coding != Coding::arithmetic;
    // The input is returned only when it is strictly smaller: an input of 1000 bytes beats an
    // output of 1040, but at equal sizes the new encoding is kept. With Coding::revert the new
    // encoding is returned whatever its size.
    if (c.tuned_defaults && input_has_what_was_asked && size < output_size) {
      result.output.assign(data, data + size);
      result.input_kept = true;
    } else {
      result.output.assign(output, output + output_size);
    }
    result.warning_count =
        static_cast<uint64_t>(d.error_manager->num_warnings) + c.error_manager->num_warnings;
    destroy_codec(c);
    finish_decompress(d);
  } catch (const CodecError& error) {
    throw RewriteError(error.code(), error.what());
  }
  return result;
}

}  // namespace plorvex
