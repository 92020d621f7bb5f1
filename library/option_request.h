#pragma once

// The options record as a run: the request of the rewrite job and the coding step that
// applies the options' coding choices. rewrite(), the tool and the in-place runs all build
// their run from an options record through these, so each choice is read in one place.

#include <cstdint>
#include <optional>
#include <vector>

#include "library/restart_interval.h"
#include "library/rewrite_job.h"
#include "plorvex/rewrite.h"

namespace plorvex {

// Throws RewriteError for a value the options cannot hold together or that is not
// understood (crop, restart interval, scan script, autorotate with a transform), before any
// work is done.
RewriteRequest request_from_options(const RewriteOptions& options);

// rewrite(), with the scan search taking processors that share has free beside its own
// threads; share may be null.
RewriteResult rewrite_sharing(const uint8_t* data, size_t size, const RewriteOptions& options,
                              ProcessorShare* share);

// The coding choices applied to the freshly defaulted parameters: the flags, then the
// standard progression (which under the tuned defaults is the scan search's candidate
// script), then the scan script.
class OptionCoding : public RewriteSteps {
 public:
  explicit OptionCoding(const RewriteOptions& options);
  bool choose_coding(Compressor& c) override;

 private:
  bool arithmetic_;
  bool fastcrush_;
  bool progressive_;
  bool optimize_;
  bool best_;
  std::optional<RestartInterval> restart_;
  std::vector<ScanInfo> script_;
};

}  // namespace plorvex
