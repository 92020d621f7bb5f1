#pragma once

// A file that holds more than its first picture: the bytes after the primary image's EOI
// marker (further JPEG images that the primary's multi-picture index locates, a video,
// trailers), and the descriptions in the primary's header that must follow them when the
// primary or one of them changes size.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace plorvex {

struct SecondaryImage {
  size_t at = 0;                   // in the input
  size_t size = 0;                 // as the index gives it
  size_t mpf_entry = 0;            // its record's number in the multi-picture index
  std::optional<size_t> xmp_item;  // the XMP container item that gives its length
};

struct InputTail {
  size_t primary_size = 0;             // bytes of the input up to the primary's EOI, inclusive
  std::vector<SecondaryImage> images;  // JPEG images in the tail, in file order, disjoint
  // Every description of the images' sizes and places can be updated, so they may change.
  bool images_may_change = false;
};

// The JPEG images the input's multi-picture index places after primary_size bytes.
InputTail find_tail_images(const uint8_t* data, size_t size, size_t primary_size);

// Whether a JPEG file's header holds a multi-picture index that can be updated.
bool has_mpf_index(const uint8_t* jpeg, size_t size);

// The new file: primary (the first image's new bytes), then the input's tail with each of
// tail.images replaced by its entry of replacements when that holds a value. The index's
// first record gets the primary's size, every record that points into the tail the new
// offset of what it pointed at, and the XMP container lengths of replaced images their new
// lengths. Throws RewriteError when an XMP length no longer fits its marker.
std::vector<uint8_t> join_tail(const uint8_t* data, size_t size, const InputTail& tail,
                               std::vector<uint8_t> primary,
                               const std::vector<std::optional<std::vector<uint8_t>>>& replacements);

}  // namespace plorvex
