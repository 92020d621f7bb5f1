#pragma once

// The container directory an XMP packet may hold for the media stored after a JPEG file's
// EOI marker (an HDR photo's gain map, a motion photo's video): one Container:Item per
// medium, in storage order, the first being the primary picture. Each later item's
// Item:Length gives its size in bytes and Item:Padding the bytes that follow it, so the
// items lie one after another from the primary's end.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace plorvex {

struct ContainerItem {
  std::string semantic;  // Item:Semantic, such as "Primary", "GainMap", "MotionPhoto"
  std::string mime;      // Item:Mime, such as "image/jpeg", "video/mp4"
  std::optional<uint64_t> length;
  uint64_t padding = 0;
  size_t length_at = 0;      // offset of Item:Length's digits in the payload
  size_t length_digits = 0;  // how many digits it has
};

// Whether an APP1 payload is an XMP packet.
bool is_xmp_payload(const uint8_t* payload, size_t length);

// The container items of an XMP payload in order, empty when there are none; none when an
// item's length or padding is written in a way this reader does not follow (so that a
// length it cannot update is never left wrong).
std::optional<std::vector<ContainerItem>> read_container_items(const uint8_t* payload, size_t length);

// The payload with an item's Item:Length set to length.
std::vector<uint8_t> with_item_length(const uint8_t* payload, size_t size, const ContainerItem& item,
                                      uint64_t length);

}  // namespace plorvex
