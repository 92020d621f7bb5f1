#pragma once

// The kept Exif made to match the frame the compressor writes.

#include <cstdint>

namespace plorvex {

struct Decompressor;
struct Compressor;

// After the frame is final (transform parameters adjusted): a file that starts with its Exif
// marker keeps it as its header, without a JFIF APP0, and the pixel dimensions of the first
// kept Exif marker are rewritten when the frame's differ from the input's.
void match_kept_exif_to_frame(Decompressor& d, Compressor& c);

// Rewrites the pixel X and Y dimension tags of the Exif IFD inside the TIFF structure that
// follows an Exif identifier, in place and in the file's byte order. Malformed data is never
// an error: the rewrite stops at the first inconsistency.
void adjust_exif_dimensions(uint8_t* data, uint32_t length, uint32_t new_width, uint32_t new_height);

}  // namespace plorvex
