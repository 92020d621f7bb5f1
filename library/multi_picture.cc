/*
 * Finds the images that follow a primary JPEG, through its MPF index or, without one, through the
 * items its XMP lists, and joins a new primary with the old or replaced images. find_tail_images
 * describes the tail, and join_tail later needs that description together with the same input
 * bytes. While joining, each stretch of the tail is recorded with its old and new place, from
 * which the lengths in the XMP and the offsets in the index are corrected.
 */
#include "library/multi_picture.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "codec/common/markers.h"
#include "metadata/header_segments.h"
#include "metadata/mpf_index.h"
#include "metadata/xmp_container.h"
#include "plorvex/rewrite.h"

namespace plorvex {

namespace {

// A segment's 16-bit length counts its own two bytes: 65535 - 2.
constexpr size_t max_marker_payload = 65533;
constexpr std::string_view extended_xmp_identifier = "http://ns.adobe.com/xmp/extension/";
constexpr std::string_view length_name = "Item:Length";

// The result points into segments, so the list must outlive it; null when no segment matches.
const HeaderSegment* find_segment(const std::vector<HeaderSegment>& segments, const uint8_t* jpeg,
                                  uint8_t code, bool (*is_kind)(const uint8_t*, size_t)) {
  for (const HeaderSegment& s : segments) {
    if (s.code == code && is_kind(jpeg + s.payload, s.length)) return &s;
  }
  return nullptr;
}

bool is_extended_xmp(const uint8_t* payload, size_t length) {
  return length >= extended_xmp_identifier.size() &&
         std::memcmp(payload, extended_xmp_identifier.data(), extended_xmp_identifier.size()) == 0;
}

// An extended XMP packet may carry container lengths this reader does not update.
bool extended_xmp_names_lengths(const std::vector<HeaderSegment>& segments, const uint8_t* jpeg) {
  for (const HeaderSegment& s : segments) {
    if (s.code != marker_app1 || !is_extended_xmp(jpeg + s.payload, s.length)) continue;
    const std::string_view text(reinterpret_cast<const char*>(jpeg + s.payload), s.length);
    if (text.find(length_name) != std::string_view::npos) return true;
  }
  return false;
}

// Links each image to the container item laid out at its place; false when an item covers
// part of an image without being exactly that image.
bool link_container_items(const std::vector<ContainerItem>& items, InputTail& tail) {
  if (items.empty()) return true;
  // Item 0 stands for the primary, whose size comes from the tail. With a primary of 1000 bytes, a
  // padding of 10 and then lengths of 200 and 300 without padding, the items lie at 1010 and 1210.
  uint64_t at = tail.primary_size + items[0].padding;
  for (size_t k = 1; k < items.size(); ++k) {
    if (!items[k].length) return false;  // nothing after it can be placed
    const uint64_t end = at + *items[k].length;
    for (SecondaryImage& image : tail.images) {
      if (image.at == at && image.size == *items[k].length) {
        image.xmp_item = k;
      } else if (image.at < end && at < image.at + image.size) {
        // An item from 1010 to 1210 and an image at 1210 only touch and pass; an image at 1100
        // that is not exactly the item ends here.
        return false;
      }
    }
    at = end + items[k].padding;
  }
  return true;
}

// A stretch of the tail, either an image or the bytes between images. Positions count from the end
// of the primary, so they hold whatever size the new primary has.
struct TailPiece {
  size_t old_at = 0, old_size = 0;
  size_t new_at = 0, new_size = 0;  // within the new tail
  bool replaced = false;
};

// The new tail position of an old tail position: inside a piece kept as it was, or the start
// of a replaced one; none inside a replaced piece.
std::optional<size_t> moved_position(const std::vector<TailPiece>& pieces, size_t old_at) {
  for (const TailPiece& p : pieces) {
    if (old_at == p.old_at) return p.new_at;
    // A kept piece moved from 500 to 400 takes 510 to 410. Its end counts as inside, and maps to
    // where the next piece starts.
    if (!p.replaced && old_at > p.old_at && old_at <= p.old_at + p.old_size)
      return p.new_at + (old_at - p.old_at);
  }
  return std::nullopt;
}

// The length follows the two marker bytes, high byte first, and includes itself: a payload of 300
// is stored as 302, the bytes 01 2E. The payload must not exceed max_marker_payload.
void set_segment_length(std::vector<uint8_t>& jpeg, const HeaderSegment& s, size_t payload) {
  jpeg[s.at + 2] = static_cast<uint8_t>((payload + 2) >> 8);
  jpeg[s.at + 3] = static_cast<uint8_t>((payload + 2) & 0xFF);
}

void update_xmp_lengths(std::vector<uint8_t>& primary, const InputTail& tail,
                        const std::vector<std::optional<std::vector<uint8_t>>>& replacements) {
  const std::vector<HeaderSegment> segments = header_segments(primary.data(), primary.size());
  const HeaderSegment* xmp = find_segment(segments, primary.data(), marker_app1, is_xmp_payload);
  if (xmp == nullptr) return;
  const auto items = read_container_items(primary.data() + xmp->payload, xmp->length);
  if (!items) return;
  // The edits are made on a copy, so a packet that grows too large throws before primary is
  // touched.
  std::vector<uint8_t> payload(primary.begin() + xmp->payload, primary.begin() + xmp->payload + xmp->length);
  // From the last item back, so that the earlier items' offsets stay right.
  for (size_t i = tail.images.size(); i-- > 0;) {
    const auto& item = tail.images[i].xmp_item;
    if (!replacements[i] || !item || *item >= items->size()) continue;
    payload = with_item_length(payload.data(), payload.size(), (*items)[*item], replacements[i]->size());
  }
  if (payload.size() > max_marker_payload) {
    throw RewriteError(0, "the XMP packet has no room for the secondary images' new lengths");
  }
  primary.erase(primary.begin() + xmp->payload, primary.begin() + xmp->payload + xmp->length);
  primary.insert(primary.begin() + xmp->payload, payload.begin(), payload.end());
  // Only bytes from the payload on have moved, so xmp still gives the right place for the length
  // field.
  set_segment_length(primary, *xmp, payload.size());
}

// Offsets in the index count from the byte after the MPF identifier. That origin moves when
// segments before it change size, so the old one is taken from the input's headers and the new one
// from primary's. primary must have its final size here, because that size goes into record 0 and
// into the other offsets.
void update_mpf_index(std::vector<uint8_t>& primary, const uint8_t* data, size_t size, const InputTail& tail,
                      const std::vector<TailPiece>& pieces) {
  const std::vector<HeaderSegment> old_segments = header_segments(data, tail.primary_size);
  const HeaderSegment* old_mpf = find_segment(old_segments, data, marker_app2, is_mpf_payload);
  const std::vector<HeaderSegment> segments = header_segments(primary.data(), primary.size());
  const HeaderSegment* mpf = find_segment(segments, primary.data(), marker_app2, is_mpf_payload);
  if (old_mpf == nullptr || mpf == nullptr) return;
  uint8_t* payload = primary.data() + mpf->payload;
  const auto index = read_mpf_index(payload, mpf->length);
  if (!index) return;
  const uint64_t old_origin = old_mpf->payload + mpf_identifier_size;
  const uint64_t origin = mpf->payload + mpf_identifier_size;
  for (size_t i = 0; i < index->entries.size(); ++i) {
    const MpfEntry& entry = index->entries[i];
    if (i == 0) {
      write_mpf_entry(payload, mpf->length, entry, static_cast<uint32_t>(primary.size()), entry.offset);
      continue;
    }
    const uint64_t old_at = old_origin + entry.offset;
    // Records that do not point into the tail stay as they are.
    if (entry.offset == 0 || old_at < tail.primary_size || old_at > size) continue;
    const auto moved = moved_position(pieces, static_cast<size_t>(old_at - tail.primary_size));
    if (!moved) continue;
    // With an old origin of 100, an offset of 4900 means byte 5000. If that was the primary's end,
    // and the new primary has 4800 bytes and its origin at 90, the new offset is 4800 + 0 - 90 =
    // 4710.
    const uint64_t new_offset = primary.size() + *moved - origin;
    uint32_t new_size = entry.size;
    for (const TailPiece& p : pieces) {
      // An empty gap starts at the same place as the image after it, so the start alone does not
      // identify the image. A record with another size than the replaced image keeps its own.
      if (p.replaced && p.old_at == old_at - tail.primary_size && p.old_size == entry.size)
        new_size = static_cast<uint32_t>(p.new_size);
    }
    if (new_offset > UINT32_MAX) throw RewriteError(0, "the multi-picture index cannot hold the new offsets");
    write_mpf_entry(payload, mpf->length, entry, new_size, static_cast<uint32_t>(new_offset));
  }
}

// at is compared with size first, so that size - at cannot wrap: in 100 bytes, an image at 95 with
// length 10 fails because 10 > 5. The minimum length also keeps both marker bytes inside the data.
bool is_jpeg_at(const uint8_t* data, size_t size, uint64_t at, uint64_t length) {
  return at <= size && length >= 4 && length <= size - at && data[at] == marker_prefix &&
         data[at + 1] == marker_soi;
}

// The JPEG images the index's records after the primary's locate (offsets from origin).
void add_indexed_images(const MpfIndex& index, uint64_t origin, const uint8_t* data, size_t size,
                        InputTail& tail) {
  for (size_t i = 1; i < index.entries.size(); ++i) {
    const MpfEntry& entry = index.entries[i];
    const uint64_t at = origin + entry.offset;
    // A record passed over here loses nothing: join_tail copies its bytes as part of a gap.
    if (entry.offset == 0 || at < tail.primary_size || !is_jpeg_at(data, size, at, entry.size)) continue;
    tail.images.push_back({static_cast<size_t>(at), entry.size, i, std::nullopt});
  }
}

// Without an index: the container items of JPEG type, laid out one after another from the
// primary's end (a depth map or gain map that only the XMP describes).
void add_container_images(const std::vector<ContainerItem>& items, const uint8_t* data, size_t size,
                          InputTail& tail) {
  if (items.empty()) return;
  uint64_t at = tail.primary_size + items[0].padding;
  // Stops at the first item without a length, as the places after it are unknown.
  for (size_t k = 1; k < items.size() && items[k].length; ++k) {
    const uint64_t length = *items[k].length;
    if (items[k].mime == "image/jpeg" && is_jpeg_at(data, size, at, length)) {
      tail.images.push_back({static_cast<size_t>(at), static_cast<size_t>(length), k, std::nullopt});
    }
    // Items of other types are counted too, since they push the later images back.
    at += length + items[k].padding;
  }
}

}  // namespace

// images_may_change is set only once every check has passed. An early return still hands back the
// images found up to then.
InputTail find_tail_images(const uint8_t* data, size_t size, size_t primary_size) {
  InputTail tail;
  tail.primary_size = primary_size;
  const std::vector<HeaderSegment> segments = header_segments(data, primary_size);
  const HeaderSegment* mpf = find_segment(segments, data, marker_app2, is_mpf_payload);
  const HeaderSegment* xmp = find_segment(segments, data, marker_app1, is_xmp_payload);
  // No XMP packet gives an empty list, which links without complaint; a packet that cannot be read
  // gives no list, and the images may then not change.
  const auto items = xmp == nullptr ? std::optional<std::vector<ContainerItem>>(std::vector<ContainerItem>{})
                                    : read_container_items(data + xmp->payload, xmp->length);
  if (mpf != nullptr) {
    const auto index = read_mpf_index(data + mpf->payload, mpf->length);
    // The XMP items do not stand in for an index that is present but unreadable.
    if (!index) return tail;
    add_indexed_images(*index, mpf->payload + mpf_identifier_size, data, size, tail);
  } else if (items) {
    add_container_images(*items, data, size, tail);
  }
  std::sort(tail.images.begin(), tail.images.end(),
            [](const SecondaryImage& a, const SecondaryImage& b) { return a.at < b.at; });
  // In sorted order, comparing neighbours finds every overlap. join_tail relies on this, as its
  // gap size image.at - at would wrap below zero.
  for (size_t i = 1; i < tail.images.size(); ++i) {
    if (tail.images[i].at < tail.images[i - 1].at + tail.images[i - 1].size) return tail;  // overlapping
  }
  if (extended_xmp_names_lengths(segments, data)) return tail;
  if (!items || !link_container_items(*items, tail)) return tail;
  tail.images_may_change = true;
  return tail;
}

// What jpeg must still carry depends on the input: a readable index if the input had an MPF
// segment, otherwise just an XMP packet.
bool keeps_image_locations(const uint8_t* jpeg, size_t size, const uint8_t* input, size_t primary_size) {
  const std::vector<HeaderSegment> segments = header_segments(jpeg, size);
  if (find_segment(header_segments(input, primary_size), input, marker_app2, is_mpf_payload) == nullptr) {
    return find_segment(segments, jpeg, marker_app1, is_xmp_payload) != nullptr;
  }
  const HeaderSegment* mpf = find_segment(segments, jpeg, marker_app2, is_mpf_payload);
  return mpf != nullptr && read_mpf_index(jpeg + mpf->payload, mpf->length).has_value();
}

// replacements needs one element for each image of tail, in the same order; an empty optional
// keeps the image's old bytes.
std::vector<uint8_t> join_tail(const uint8_t* data, size_t size, const InputTail& tail,
                               std::vector<uint8_t> primary,
                               const std::vector<std::optional<std::vector<uint8_t>>>& replacements) {
  std::vector<uint8_t> new_tail;
  std::vector<TailPiece> pieces;
  auto append = [&](size_t at, size_t n, const uint8_t* bytes, size_t new_n, bool replaced) {
    // Recorded before the bytes are added, while new_tail.size() is still the piece's start. With
    // a primary of 1000 bytes, an image of 200 at 1010 replaced by 150, and an input of 1300, the
    // old positions 0, 10 and 210 become 0, 10 and 160.
    pieces.push_back({at - tail.primary_size, n, new_tail.size(), new_n, replaced});
    new_tail.insert(new_tail.end(), bytes, bytes + new_n);
  };
  size_t at = tail.primary_size;
  for (size_t i = 0; i < tail.images.size(); ++i) {
    const SecondaryImage& image = tail.images[i];
    append(at, image.at - at, data + at, image.at - at, false);
    if (replacements[i]) {
      append(image.at, image.size, replacements[i]->data(), replacements[i]->size(), true);
    } else {
      append(image.at, image.size, data + image.at, image.size, false);
    }
    at = image.at + image.size;
  }
  // What follows the last image is kept; without images this one piece is the whole tail.
  append(at, size - at, data + at, size - at, false);

  // This comes before the index, because a packet of another length changes primary's size and can
  // move the MPF segment.
  update_xmp_lengths(primary, tail, replacements);
  update_mpf_index(primary, data, size, tail, pieces);
  // The tail is added last, as until here primary.size() has to mean the primary's end.
  primary.insert(primary.end(), new_tail.begin(), new_tail.end());
  return primary;
}

}  // namespace plorvex
