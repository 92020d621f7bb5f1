#include "library/thumbnail_turn.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "codec/encode/compressor.h"
#include "library/rewrite_job.h"
#include "library/transform_codes.h"

namespace plorvex {

namespace {

// Exif thumbnails are baseline files without a JFIF marker (the Exif segment describes them);
// optimized tables keep the turned one no larger than it was, so it still fits its place.
class ThumbnailCoding : public RewriteSteps {
 public:
  bool choose_coding(Compressor& c) override {
    c.params.optimize_huffman = true;
    c.emit_jfif = false;
    return false;
  }
};

}  // namespace

ThumbnailTurn thumbnail_turn(Transform transform, bool perfect, uint64_t max_memory) {
  return [=](const uint8_t* jpeg, size_t size) -> std::vector<uint8_t> {
    RewriteRequest request;
    request.copy_option = CopyOption::none;
    request.transform_info.transform = engine_transform(transform);
    request.transform_info.trim = !perfect;
    request.transform_info.perfect = perfect;
    request.tuned_defaults = false;  // one sequential scan
    request.search_threads = 1;
    if (max_memory != 0) {
      request.max_memory_to_use =
          static_cast<MemoryLimit>(std::min<uint64_t>(max_memory, std::numeric_limits<MemoryLimit>::max()));
    }
    request.collect_messages = false;
    ThumbnailCoding coding;
    try {
      RewriteResult result = run_rewrite(jpeg, size, request, coding);
      if (result.warning_count != 0) return {};
      return std::move(result.output);
    } catch (const RewriteError&) {
      return {};
    }
  };
}

}  // namespace plorvex
