#pragma once

// -autorotate's thumbnail: turned by a rewrite of its own, like the main picture.

#include <cstdint>

#include "metadata/exif_orientation.h"
#include "plorvex/rewrite.h"

namespace plorvex {

// Turns a thumbnail with transform (trimmed unless perfect) into a baseline file with optimized
// tables and no JFIF marker, so that it fits wherever the original did, within the
// memory limit of the main run; a thumbnail that fails or warns gives an empty result.
ThumbnailTurn thumbnail_turn(Transform transform, bool perfect, uint64_t max_memory);

}  // namespace plorvex
