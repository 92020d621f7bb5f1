#pragma once

// A secondary image of a multi-picture file (an HDR gain map, a depth map) transformed with
// its primary picture: the same transform, and the primary's crop scaled to the secondary's
// size and moved to its block grid as a crop is, so that the two stay aligned to within a
// block. When the secondary cannot follow the primary that closely (edge blocks that would
// stay unturned, trimmed edges that differ by a block or more), the whole rewrite is refused
// rather than written misaligned.

#include <cstdint>

#include "transform/transform.h"

namespace plorvex {

// The primary picture's source size and its planned transform.
struct PrimaryGeometry {
  uint32_t width = 0, height = 0;
  TransformInfo planned;
};

// Whether the primary's plan moves or cuts the picture, so that secondaries must follow.
bool changes_geometry(const TransformInfo& planned);

// The request for a secondary image of width x height: the primary's transform, and its
// crop scaled outward to whole pixels, so that the secondary covers all the primary keeps.
TransformInfo secondary_request(const PrimaryGeometry& primary, uint32_t width, uint32_t height);

// Whether the secondary's plan covers the primary's result, scaled, to within a block of
// either picture at every edge.
bool follows_primary(const PrimaryGeometry& primary, const TransformInfo& planned, uint32_t width,
                     uint32_t height);

// Whether the plan keeps a partial iMCU at a mirrored far edge, which stays unmirrored.
bool leaves_unturned_edge(const TransformInfo& planned, uint32_t width, uint32_t height);

}  // namespace plorvex
