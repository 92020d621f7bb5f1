/*
 * Reads the Orientation of a JPEG file, maps it to the transform that sets the picture upright,
 * and rewrites kept Exif payloads to match the result. make_kept_exif_upright passes each complete
 * Exif marker through upright_exif, which works on a copy and calls the supplied ThumbnailTurn for
 * the embedded thumbnail. TIFF offsets count from the byte after the Exif identifier, hence the
 * base added to them throughout.
 */
#include "metadata/exif_orientation.h"

#include <cstring>

#include "codec/common/markers.h"
#include "codec/common/memory_manager.h"
#include "codec/decode/decompressor.h"
#include "metadata/header_segments.h"
#include "metadata/tiff_structure.h"

namespace plorvex {

namespace {

constexpr uint8_t exif_identifier[6] = {'E', 'x', 'i', 'f', 0, 0};
constexpr unsigned tag_orientation = 0x0112;
constexpr unsigned tag_thumbnail_offset = 0x0201;
constexpr unsigned tag_thumbnail_length = 0x0202;
// A segment's 16-bit length counts its own two bytes: 65535 - 2.
constexpr size_t max_marker_payload = 65533;

bool is_exif(const uint8_t* payload, size_t length) {
  // The 8 bytes after the identifier are the TIFF header, so a shorter payload is not taken for
  // Exif.
  return length >= sizeof exif_identifier + 8 &&
         std::memcmp(payload, exif_identifier, sizeof exif_identifier) == 0;
}

// The TIFF structure after the Exif identifier.
using Tiff = TiffStructure;

}  // namespace

int read_exif_orientation(const uint8_t* jpeg, size_t size) {
  for (const HeaderSegment& segment : header_segments(jpeg, size)) {
    const uint8_t* payload = jpeg + segment.payload;
    if (segment.code != marker_app1 || !is_exif(payload, segment.length)) continue;
    std::vector<uint8_t> copy(payload + sizeof exif_identifier, payload + segment.length);
    const Tiff tiff(copy.data(), copy.size());
    uint32_t value = 0;
    // The first Exif segment decides: if its tag is missing or unreadable the answer is 1, and
    // later segments are not consulted.
    if (!tiff.valid() || !tiff.single_number(tiff.find(tiff.first_ifd(), tag_orientation), &value)) return 1;
    return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
  }
  return 1;
}

TransformCode orientation_transform(int orientation) {
  switch (orientation) {
    case 2:
      return TransformCode::flip_horizontal;
    case 3:
      return TransformCode::rotate_180;
    case 4:
      return TransformCode::flip_vertical;
    case 5:
      return TransformCode::transpose;
    case 6:
      return TransformCode::rotate_90;
    case 7:
      return TransformCode::transverse;
    case 8:
      return TransformCode::rotate_270;
    default:
      return TransformCode::none;
  }
}

std::vector<uint8_t> upright_exif(const uint8_t* payload, size_t length,
                                  const ThumbnailTurn& turn_thumbnail) {
  std::vector<uint8_t> out(payload, payload + length);
  if (!is_exif(payload, length)) return out;
  constexpr size_t base = sizeof exif_identifier;
  Tiff tiff(out.data() + base, out.size() - base);
  if (!tiff.valid()) return out;
  const uint32_t ifd0 = tiff.first_ifd();
  uint32_t value = 0;
  const size_t orientation = tiff.find(ifd0, tag_orientation);
  // Done before the thumbnail is looked at, so the early returns below still carry the new
  // orientation.
  if (tiff.single_number(orientation, &value)) tiff.write_single_number(orientation, 1);

  // The link after IFD0's entries leads to IFD1, which describes the thumbnail; zero means there
  // is none.
  const size_t link = tiff.next_link(ifd0);
  if (link == 0) return out;
  const uint32_t ifd1 = tiff.read32(link);
  const size_t offset_entry = tiff.find(ifd1, tag_thumbnail_offset);
  const size_t length_entry = tiff.find(ifd1, tag_thumbnail_length);
  uint32_t thumb_at = 0, thumb_size = 0;
  if (!tiff.single_number(offset_entry, &thumb_at) || !tiff.single_number(length_entry, &thumb_size) ||
      !tiff.fits(thumb_at, thumb_size) || thumb_size == 0) {
    return out;
  }
  const bool at_the_end = size_t{thumb_at} + thumb_size == out.size() - base;
  const std::vector<uint8_t> turned = turn_thumbnail(out.data() + base + thumb_at, thumb_size);
  const bool in_place = !turned.empty() && turned.size() <= thumb_size;
  const bool at_end_fits =
      !turned.empty() && at_the_end && base + thumb_at + turned.size() <= max_marker_payload;
  // A SHORT length entry cannot hold more than 65535.
  const bool length_writable = tiff.read16(length_entry + 2) == tiff_type_long || turned.size() <= 0xFFFF;
  if ((in_place || at_end_fits) && length_writable) {
    // Written before out is resized, since growing it may move the bytes tiff points to.
    tiff.write_single_number(length_entry, static_cast<uint32_t>(turned.size()));
    // Preferred even when the thumbnail also fits in place: 5000 bytes turned into 4800 shorten
    // the payload by 200. Elsewhere in the payload those 200 bytes are zeroed instead, so that no
    // later offset shifts.
    if (at_end_fits) {
      out.resize(base + thumb_at);
      out.insert(out.end(), turned.begin(), turned.end());
    } else {
      std::copy(turned.begin(), turned.end(), out.begin() + base + thumb_at);
      std::fill(out.begin() + base + thumb_at + turned.size(), out.begin() + base + thumb_at + thumb_size, 0);
    }
    return out;
  }
  // No thumbnail rather than one that shows the picture the wrong way round.
  tiff.write32(link, 0);
  // With the link cleared nothing refers to a thumbnail at the end, so its bytes go too; one in
  // the middle stays, to keep other offsets valid.
  if (at_the_end) out.resize(base + thumb_at);
  return out;
}

void make_kept_exif_upright(Decompressor& d, const ThumbnailTurn& turn_thumbnail) {
  for (SavedMarker* m = d.saved_markers; m != nullptr; m = m->next) {
    // A marker saved only in part has a data_length that differs from its original_length, and is
    // left as it was.
    if (m->code != 0xE1 || m->data_length != m->original_length || !is_exif(m->data, m->data_length))
      continue;
    const std::vector<uint8_t> upright = upright_exif(m->data, m->data_length, turn_thumbnail);
    // The old buffer is reused unless the payload grew; a larger one comes from the image pool,
    // which the decompressor's memory manager owns.
    if (upright.size() > m->data_length) {
      m->data = static_cast<uint8_t*>(d.memory_manager->alloc_small(d, pool_image, upright.size()));
    }
    std::memcpy(m->data, upright.data(), upright.size());
    // Both lengths change together, so the marker still counts as complete.
    m->data_length = m->original_length = static_cast<uint32_t>(upright.size());
  }
}

}  // namespace plorvex
