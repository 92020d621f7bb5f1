#pragma once

// -autorotate: the transform an Exif Orientation tag calls for, and the kept Exif made to
// match the upright picture (tag set to 1, thumbnail turned the same way).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "transform/transform.h"

namespace plorvex {

struct Decompressor;

// The Orientation tag (1 to 8) of the first Exif APP1 of a JPEG file, or 1 when there is
// none or it cannot be read.
int read_exif_orientation(const uint8_t* jpeg, size_t size);

// 2 mirror, 3 rotate 180, 4 flip, 5 transpose, 6 rotate 90, 7 transverse, 8 rotate 270;
// anything else none.
TransformCode orientation_transform(int orientation);

// The thumbnail JPEG file turned like the main picture; empty when that fails. The caller
// supplies it, since turning a file is the whole rewrite engine, which sits above.
using ThumbnailTurn = std::function<std::vector<uint8_t>(const uint8_t* jpeg, size_t size)>;

// An Exif payload ("Exif\0\0" and the TIFF structure) for the turned picture: Orientation 1,
// and the thumbnail turned by turn_thumbnail, or left out when that fails or no longer fits.
std::vector<uint8_t> upright_exif(const uint8_t* payload, size_t length, const ThumbnailTurn& turn_thumbnail);

// Applies upright_exif to every complete Exif APP1 the decompressor has kept: the picture is
// upright now, whatever a second segment said.
void make_kept_exif_upright(Decompressor& d, const ThumbnailTurn& turn_thumbnail);

}  // namespace plorvex
