#pragma once

// The JPEG images after a multi-picture file's primary rewritten like the primary: smaller
// when the coding allows, transformed with it when the primary is turned or cropped.

#include <cstdint>
#include <optional>
#include <vector>

#include "library/multi_picture.h"
#include "library/rewrite_job.h"
#include "library/secondary_transform.h"

namespace plorvex {

struct SecondaryRewrites {
  // For each of the tail's images, its new bytes, or none where it stays as it was.
  std::vector<std::optional<std::vector<uint8_t>>> replacements;
  int64_t bytes_saved = 0;  // over all images; negative when transformed images grew
  uint64_t warning_count = 0;
};

// geometry: the primary's plan when it changes the picture's geometry, which every image
// must then follow (else SecondaryImageMismatch). The images' messages are added to
// result's; an image that cannot be read at all is kept as it was, with one warning.
SecondaryRewrites rewrite_secondary_images(const uint8_t* data, const InputTail& tail,
                                           const RewriteRequest& request, RewriteSteps& steps,
                                           const std::optional<PrimaryGeometry>& geometry,
                                           RewriteResult& result);

}  // namespace plorvex
