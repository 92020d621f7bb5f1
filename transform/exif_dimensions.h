#pragma once

#include <cstdint>

namespace plorvex {

// Rewrites the pixel X and Y dimension tags of the Exif IFD inside the TIFF structure that
// follows an Exif identifier, in place and in the file's byte order. Malformed data is never
// an error: the rewrite stops at the first inconsistency.
void adjust_exif_dimensions(uint8_t* data, uint32_t length, uint32_t new_width, uint32_t new_height);

}  // namespace plorvex
