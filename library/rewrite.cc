// rewrite(): the options record turned into a rewrite request and the coding choices, then
// the same run as the tool's.

#include "plorvex/rewrite.h"

#include <algorithm>
#include <climits>
#include <limits>

#include "codec/encode/compression_params.h"
#include "library/restart_interval.h"
#include "library/rewrite_job.h"
#include "library/scan_script.h"
#include "library/search_threads.h"
#include "library/transform_codes.h"

namespace plorvex {

namespace {

CopyOption engine_copy_option(MarkerCopy copy) {
  switch (copy) {
    case MarkerCopy::none:
      return copy_none;
    case MarkerCopy::comments:
      return copy_comments;
    case MarkerCopy::all:
      return copy_all;
  }
  return copy_comments;
}

// The coding choices as the tool's second switch pass applies them: the switches' flags,
// then the standard progression (which under the tuned defaults is the scan search's
// candidate script), then the script.
class OptionCoding : public RewriteSteps {
 public:
  explicit OptionCoding(const RewriteOptions& options) : options_(options) {
    if (!options.scan_script.empty()) {
      const ScanScriptStatus status = parse_scan_script(options.scan_script, script_);
      if (status != ScanScriptStatus::parsed) {
        throw RewriteError(0, std::string(scan_script_problem(status)) + " in the scan script");
      }
    }
    Compressor probe;  // the value is checked before any work is done
    if (!options.restart.empty() && !apply_restart_value(probe, options.restart.c_str())) {
      throw RewriteError(0, "bogus restart interval '" + options.restart + "'");
    }
  }

  bool choose_coding(Compressor& c) override {
    const bool simple_progressive = c.scan_count != 0;
    if (options_.coding == Coding::fastcrush) c.scan_optimization = false;
    if (options_.coding == Coding::arithmetic) c.arithmetic_coding = true;
    if (options_.coding == Coding::best) c.best_coding = true;
    if (!options_.restart.empty()) apply_restart_value(c, options_.restart.c_str());
    if (simple_progressive) simple_progression(c);
    install_scan_script(c, script_);
    return !script_.empty();
  }

 private:
  const RewriteOptions& options_;
  std::vector<ScanInfo> script_;
};

RewriteRequest request_from_options(const RewriteOptions& options) {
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
  request.tuned_defaults = options.coding != Coding::revert;
  request.trace_level = options.trace_level;
  request.search_threads = search_threads(options.threads);
  if (options.max_memory != 0) {
    request.max_memory_to_use = static_cast<MemoryLimit>(
        std::min<uint64_t>(options.max_memory, std::numeric_limits<MemoryLimit>::max()));
  }
  request.on_message = options.on_message;
  return request;
}

}  // namespace

void check_options(const RewriteOptions& options) {
  request_from_options(options);
  OptionCoding coding(options);
}

RewriteResult rewrite(const uint8_t* data, size_t size, const RewriteOptions& options) {
  const RewriteRequest request = request_from_options(options);
  OptionCoding coding(options);
  return run_rewrite(data, size, request, coding);
}

}  // namespace plorvex
