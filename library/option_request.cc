/*
 * Turns an options record into the two things a run takes: request_from_options fills the request,
 * and OptionCoding holds the coding choices until run_rewrite calls choose_coding on the
 * Compressor. Both read the same record and throw RewriteError with code 0 for text they can't
 * parse, so bad options fail before a codec object exists.
 */
#include "library/option_request.h"

#include <algorithm>
#include <limits>
#include <string>

#include "codec/encode/compression_params.h"
#include "library/scan_script.h"
#include "library/search_threads.h"
#include "library/transform_codes.h"

namespace plorvex {

namespace {

CopyOption engine_copy_option(MarkerCopy copy) {
  switch (copy) {
    case MarkerCopy::none:
      return CopyOption::none;
    case MarkerCopy::comments:
      return CopyOption::comments;
    case MarkerCopy::all:
      return CopyOption::all;
  }
  // Only a value outside the enumeration gets here; it is treated like an unset copy option.
  return CopyOption::comments;
}

std::optional<RestartInterval> restart_of(const RewriteOptions& options) {
  // Empty text means no choice was made, so choose_coding leaves the restart parameters alone; "0"
  // is a choice, and sets an interval of 0.
  if (options.restart.empty()) return std::nullopt;
  const auto interval = parse_restart_interval(options.restart.c_str());
  if (!interval) throw RewriteError(0, "bogus restart interval '" + options.restart + "'");
  return interval;
}

}  // namespace

RewriteRequest request_from_options(const RewriteOptions& options) {
  if (options.autorotate && options.transform != Transform::none) {
    throw RewriteError(0, "autorotate does not combine with an explicit transformation");
  }
  RewriteRequest request;
  request.copy_option = engine_copy_option(options.copy.value_or(MarkerCopy::comments));
  TransformInfo& info = request.transform_info;
  info.transform = engine_transform(options.transform);
  info.trim = options.trim;
  info.perfect = options.perfect;
  info.force_grayscale = options.grayscale;
  if (!options.crop.empty() && !parse_crop_spec(info, options.crop.c_str())) {
    throw RewriteError(0, "bogus crop argument '" + options.crop + "'");
  }
  request.icc_profile = options.icc_profile;
  request.autorotate = options.autorotate;
  request.tuned_defaults = !options.revert;
  request.trace_level = options.trace_level;
  request.search_threads = search_threads(options.threads);
  // Unset leaves request.max_memory_to_use empty, and run_rewrite then keeps the memory managers'
  // own limit; a value too large for MemoryLimit becomes its maximum instead of wrapping.
  if (options.max_memory) {
    request.max_memory_to_use = static_cast<MemoryLimit>(
        std::min<uint64_t>(*options.max_memory, std::numeric_limits<MemoryLimit>::max()));
  }
  request.on_message = options.on_message;
  return request;
}

OptionCoding::OptionCoding(const RewriteOptions& options)
    : arithmetic_(options.arithmetic),
      fastcrush_(options.fastcrush),
      progressive_(options.progressive),
      optimize_(options.optimize),
      best_(options.best),
      restart_(restart_of(options)) {
  if (!options.scan_script.empty()) {
    const ScanScriptStatus status = parse_scan_script(options.scan_script, script_);
    if (status != ScanScriptStatus::parsed) {
      throw RewriteError(0, std::string(scan_script_problem(status)) + " in the scan script");
    }
  }
}

bool OptionCoding::choose_coding(Compressor& c) {
  // Under the tuned defaults the parameters already hold the standard progression.
  const bool simple_progressive = c.scan_count != 0 || progressive_;
  // A flag that is not set writes nothing here, so the default already in the parameters stands.
  if (arithmetic_) c.params.arithmetic_coding = true;
  if (fastcrush_) c.params.scan_optimization = false;
  if (optimize_) c.params.optimize_huffman = true;
  if (best_) c.params.best_coding = true;
  if (restart_) apply_restart_interval(c, *restart_);
  if (simple_progressive) simple_progression(c);
  install_scan_script(c, script_);
  // True makes run_rewrite check the script for uncoded bits and rules out keeping the input's own
  // bytes.
  return !script_.empty();
}

}  // namespace plorvex
