#pragma once

// One rewrite of a JPEG file held in memory, in the order of the run: read the header and
// the coefficients, plan the transform, default the compression parameters for the frame,
// let the caller choose the coding, write the new file, and keep the input instead when it
// is smaller and holds all that was asked. rewrite() and the tool's run sequence are both
// built on it, so they write the same bytes for the same request.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "codec/common/memory_manager.h"
#include "codec/encode/compressor.h"
#include "library/secondary_transform.h"
#include "metadata/marker_copy.h"
#include "plorvex/rewrite.h"
#include "transform/transform.h"

namespace plorvex {

struct RewriteRequest {
  CopyOption copy_option = CopyOption::comments;  // all becomes all_but_icc with a profile
  TransformInfo transform_info;                   // the request fields
  std::vector<uint8_t> icc_profile;               // empty: none
  bool autorotate = false;
  bool tuned_defaults = true;  // false: the standard defaults, and no size comparison
  int trace_level = 0;
  int search_threads = 1;  // threads the scan search may use (library/search_threads.h)
  // Free processors the search may take beyond them (codec/common/processor_share.h).
  ProcessorShare* processor_share = nullptr;
  // Replaces the limit both memory managers take from JPEGMEM when they are created.
  std::optional<MemoryLimit> max_memory_to_use;
  std::function<void(const std::string&)> on_message;  // every warning and trace line
  bool collect_messages = true;                        // also into RewriteResult::messages
  // With CopyOption::all, the JPEG images a multi-picture index places after the primary are
  // rewritten too (else whatever follows the primary's EOI is kept as it is).
  bool rewrite_tail_images = true;
  // Set for a secondary image: it must be transformed exactly as this primary was.
  std::optional<PrimaryGeometry> follow_primary;
};

// The points where the caller takes part in a run.
class RewriteSteps {
 public:
  virtual ~RewriteSteps() = default;
  // The whole input has been read to coefficients, with reader_warnings corrupt-data
  // warnings; nothing has been written yet.
  virtual void input_read(int64_t reader_warnings) { (void)reader_warnings; }
  // The compression parameters hold their defaults for the frame: apply the coding the
  // caller wants (progression, scan script, restart interval, arithmetic coding). Returns
  // true when it installed a scan script of the caller's own.
  virtual bool choose_coding(Compressor& c) = 0;
  // Under the standard defaults the new file may be written straight into a stream (the
  // result's output is then empty); none: into memory.
  virtual std::FILE* direct_stream() { return nullptr; }
};

// Throws RewriteError: code 0 for the library's own refusals, else the codec's message code
// and text. Exceptions thrown by the steps pass through unchanged. Every codec object is
// released however the run ends.
RewriteResult run_rewrite(const uint8_t* data, size_t size, const RewriteRequest& request,
                          RewriteSteps& steps);

}  // namespace plorvex
