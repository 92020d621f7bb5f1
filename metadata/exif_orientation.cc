#include "metadata/exif_orientation.h"

#include <cstring>

#include "codec/common/memory_manager.h"
#include "codec/decode/decompressor.h"

namespace plorvex {

namespace {

constexpr uint8_t exif_identifier[6] = {'E', 'x', 'i', 'f', 0, 0};
constexpr unsigned tag_orientation = 0x0112;
constexpr unsigned tag_thumbnail_offset = 0x0201;
constexpr unsigned tag_thumbnail_length = 0x0202;
constexpr unsigned type_short = 3;
constexpr unsigned type_long = 4;
constexpr size_t ifd_entry_size = 12;
constexpr size_t max_marker_payload = 65533;

bool is_exif(const uint8_t* payload, size_t length) {
  return length >= sizeof exif_identifier + 8 &&
         std::memcmp(payload, exif_identifier, sizeof exif_identifier) == 0;
}

// The TIFF structure after the Exif identifier; every read is checked against its end.
class Tiff {
 public:
  Tiff(uint8_t* data, size_t size) : data_(data), size_(size) {
    big_endian_ = size >= 8 && data[0] == 'M' && data[1] == 'M';
    valid_ = size >= 8 && (big_endian_ || (data[0] == 'I' && data[1] == 'I')) && read16(2) == 42;
  }
  bool valid() const { return valid_; }
  bool fits(size_t at, size_t n) const { return at <= size_ && n <= size_ - at; }
  unsigned read16(size_t at) const {
    return big_endian_ ? (data_[at] << 8) | data_[at + 1] : data_[at] | (data_[at + 1] << 8);
  }
  uint32_t read32(size_t at) const {
    const uint32_t a = read16(at), b = read16(at + 2);
    return big_endian_ ? (a << 16) | b : (b << 16) | a;
  }
  void write16(size_t at, unsigned v) const {
    data_[at + (big_endian_ ? 1 : 0)] = v & 0xFF;
    data_[at + (big_endian_ ? 0 : 1)] = (v >> 8) & 0xFF;
  }
  void write32(size_t at, uint32_t v) const {
    write16(at + (big_endian_ ? 2 : 0), v & 0xFFFF);
    write16(at + (big_endian_ ? 0 : 2), v >> 16);
  }
  uint32_t first_ifd() const { return read32(4); }

  // Entries of the IFD at offset that lie wholly inside the structure; 0 when it is not there.
  unsigned entry_count(uint32_t ifd) const {
    if (ifd < 8 || !fits(ifd, 2)) return 0;
    const unsigned count = read16(ifd);
    return fits(ifd + 2, size_t{count} * ifd_entry_size) ? count : 0;
  }
  // Offset of the entry with tag, or 0.
  size_t find(uint32_t ifd, unsigned tag) const {
    const unsigned count = entry_count(ifd);
    for (unsigned i = 0; i < count; ++i) {
      const size_t entry = ifd + 2 + size_t{i} * ifd_entry_size;
      if (read16(entry) == tag) return entry;
    }
    return 0;
  }
  // Offset of the "next IFD" link after the IFD's entries, or 0.
  size_t next_link(uint32_t ifd) const {
    const unsigned count = entry_count(ifd);
    const size_t at = ifd + 2 + size_t{count} * ifd_entry_size;
    return count > 0 && fits(at, 4) ? at : 0;
  }
  // Writes a number into a SHORT or LONG entry of count 1 in its own type (and the
  // structure's byte order).
  void write_single_number(size_t entry, uint32_t value) const {
    if (read16(entry + 2) == type_long)
      write32(entry + 8, value);
    else
      write16(entry + 8, value);
  }
  // A SHORT or LONG entry of count 1, as a number; false otherwise.
  bool single_number(size_t entry, uint32_t* value) const {
    if (entry == 0 || read32(entry + 4) != 1) return false;
    const unsigned type = read16(entry + 2);
    if (type == type_short)
      *value = read16(entry + 8);
    else if (type == type_long)
      *value = read32(entry + 8);
    else
      return false;
    return true;
  }

 private:
  uint8_t* data_;
  size_t size_;
  bool big_endian_ = false;
  bool valid_ = false;
};

}  // namespace

int read_exif_orientation(const uint8_t* jpeg, size_t size) {
  if (size < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) return 1;
  for (size_t at = 2; at + 4 <= size;) {
    if (jpeg[at] != 0xFF) return 1;
    const uint8_t marker = jpeg[at + 1];
    if (marker == 0xFF) {
      ++at;  // fill byte
      continue;
    }
    if (marker == 0xDA || marker == 0xD9) return 1;  // the header ends
    const size_t length = (size_t{jpeg[at + 2]} << 8) | jpeg[at + 3];
    if (length < 2 || at + 2 + length > size) return 1;
    const uint8_t* payload = jpeg + at + 4;
    if (marker == 0xE1 && is_exif(payload, length - 2)) {
      std::vector<uint8_t> copy(payload + sizeof exif_identifier, payload + length - 2);
      const Tiff tiff(copy.data(), copy.size());
      uint32_t value = 0;
      if (!tiff.valid() || !tiff.single_number(tiff.find(tiff.first_ifd(), tag_orientation), &value))
        return 1;
      return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
    }
    at += 2 + length;
  }
  return 1;
}

TransformCode orientation_transform(int orientation) {
  switch (orientation) {
    case 2:
      return flip_horizontal;
    case 3:
      return rotate_180;
    case 4:
      return flip_vertical;
    case 5:
      return transpose;
    case 6:
      return rotate_90;
    case 7:
      return transverse;
    case 8:
      return rotate_270;
    default:
      return none;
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
  if (tiff.single_number(orientation, &value)) tiff.write_single_number(orientation, 1);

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
  const bool length_writable = tiff.read16(length_entry + 2) == type_long || turned.size() <= 0xFFFF;
  if ((in_place || at_end_fits) && length_writable) {
    tiff.write_single_number(length_entry, static_cast<uint32_t>(turned.size()));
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
  if (at_the_end) out.resize(base + thumb_at);
  return out;
}

void make_kept_exif_upright(Decompressor& d, const ThumbnailTurn& turn_thumbnail) {
  for (SavedMarker* m = d.saved_markers; m != nullptr; m = m->next) {
    if (m->code != 0xE1 || m->data_length != m->original_length || !is_exif(m->data, m->data_length))
      continue;
    const std::vector<uint8_t> upright = upright_exif(m->data, m->data_length, turn_thumbnail);
    if (upright.size() > m->data_length) {
      m->data = static_cast<uint8_t*>(d.memory_manager->alloc_small(d, pool_image, upright.size()));
    }
    std::memcpy(m->data, upright.data(), upright.size());
    m->data_length = m->original_length = static_cast<uint32_t>(upright.size());
  }
}

}  // namespace plorvex
