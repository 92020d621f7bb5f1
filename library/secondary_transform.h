#pragma once

// A secondary image of a multi-picture file (an HDR gain map, a depth map) transformed with
// its primary picture: the same transform, and a crop scaled from the primary's result to
// the secondary's size, so that the two stay aligned. When the secondary cannot follow the
// primary exactly (a crop off its block grid, edge blocks that would stay unturned, trimmed
// edges of other proportions), the whole rewrite is refused rather than written misaligned.

#include <cstdint>
#include <optional>

#include "transform/transform.h"

namespace plorvex {

// The primary picture's source size and its planned transform.
struct PrimaryGeometry {
  uint32_t width = 0, height = 0;
  TransformInfo planned;
};

// Whether the primary's plan moves or cuts the picture, so that secondaries must follow.
bool changes_geometry(const TransformInfo& planned);

// The request for a secondary image of width x height; none when the primary's crop does
// not scale to whole pixels of it.
std::optional<TransformInfo> secondary_request(const PrimaryGeometry& primary, uint32_t width,
                                               uint32_t height);

// Whether the secondary's plan covers exactly the primary's result, scaled, and turns all of
// it.
bool follows_primary(const PrimaryGeometry& primary, const TransformInfo& planned, uint32_t width,
                     uint32_t height);

}  // namespace plorvex
