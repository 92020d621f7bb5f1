#include "library/thumbnail_turn.h"

#include <utility>

namespace plorvex {

ThumbnailTurn thumbnail_turn(Transform transform, bool perfect, uint64_t max_memory) {
  return [=](const uint8_t* jpeg, size_t size) -> std::vector<uint8_t> {
    RewriteOptions thumbnail;
    thumbnail.copy = MarkerCopy::none;
    thumbnail.transform = transform;
    thumbnail.trim = !perfect;
    thumbnail.perfect = perfect;
    thumbnail.revert = true;  // Exif thumbnails are baseline files
    thumbnail.max_memory = max_memory;
    thumbnail.threads = 1;
    try {
      RewriteResult result = rewrite(jpeg, size, thumbnail);
      if (result.warning_count != 0) return {};
      return std::move(result.output);
    } catch (const RewriteError&) {
      return {};
    }
  };
}

}  // namespace plorvex
