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
  size_t number = 0;               // its record's number in the multi-picture index or the container
  std::optional<size_t> xmp_item;  // the XMP container item that gives its length
};

struct InputTail {
  size_t primary_size = 0;             // bytes of the input up to the primary's EOI, inclusive
  std::vector<SecondaryImage> images;  // JPEG images in the tail, in file order, disjoint
  // Every description of the images' sizes and places can be updated, so they may change.
  bool images_may_change = false;
};

// The JPEG images the input's multi-picture index places after primary_size bytes, or,
// without an index, the JPEG items of its XMP container directory.
InputTail find_tail_images(const uint8_t* data, size_t size, size_t primary_size);

// Whether the new primary keeps the description that locates the tail's images: the
// multi-picture index when the input's had one, else the XMP packet.
bool keeps_image_locations(const uint8_t* jpeg, size_t size, const uint8_t* input, size_t primary_size);

// The new file: primary (the first image's new bytes), then the input's tail with each of
// tail.images replaced by its entry of replacements when that holds a value. The index's
// first record gets the primary's size, every record that points into the tail the new
// offset of what it pointed at, and the XMP container lengths of replaced images their new
// lengths. Throws RewriteError when an XMP length no longer fits its marker.
std::vector<uint8_t> join_tail(const uint8_t* data, size_t size, const InputTail& tail,
                               std::vector<uint8_t> primary,
                               const std::vector<std::optional<std::vector<uint8_t>>>& replacements);

}  // namespace plorvex
