#include "metadata/exif_dimensions.h"

#include <cstring>

#include "codec/common/markers.h"
#include "codec/decode/decompressor.h"
#include "codec/encode/compressor.h"

namespace plorvex {

namespace {

constexpr unsigned tag_exif_ifd_pointer = 0x8769;
constexpr unsigned tag_pixel_x_dimension = 0xA002;
constexpr unsigned tag_pixel_y_dimension = 0xA003;
constexpr unsigned type_short = 3;
constexpr unsigned type_long = 4;
constexpr uint8_t exif_identifier[6] = {0x45, 0x78, 0x69, 0x66, 0x00, 0x00};

bool is_exif(const SavedMarker* m) {
  return m != nullptr && m->code == marker_app1 && m->data_length >= sizeof(exif_identifier) &&
         std::memcmp(m->data, exif_identifier, sizeof(exif_identifier)) == 0;
}

class TiffView {
 public:
  TiffView(uint8_t* data, bool big_endian) : data_(data), big_endian_(big_endian) {}

  unsigned read16(uint32_t at) const {
    return big_endian_ ? (data_[at] << 8) | data_[at + 1] : data_[at] | (data_[at + 1] << 8);
  }
  uint32_t read32(uint32_t at) const {
    const uint32_t first = read16(at), second = read16(at + 2);
    return big_endian_ ? (first << 16) | second : (second << 16) | first;
  }

  // A SHORT or LONG entry with count 1: a dimension the rewrite may replace. Anything else
  // under the same tag is left alone rather than overwritten with a different layout.
  bool is_single_number(uint32_t entry) const {
    const unsigned type = read16(entry + 2);
    return (type == type_short || type == type_long) && read32(entry + 4) == 1;
  }

  // Stores a LONG entry with count 1 holding the low 16 bits of value.
  void write_long_entry(uint32_t entry, uint32_t value) const {
    uint8_t* e = data_ + entry;
    const uint8_t lo = value & 0xFF;
    const uint8_t hi = (value >> 8) & 0xFF;
    const uint8_t be[10] = {0x00, 0x04, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, hi, lo};
    const uint8_t le[10] = {0x04, 0x00, 0x01, 0x00, 0x00, 0x00, lo, hi, 0x00, 0x00};
    const uint8_t* bytes = big_endian_ ? be : le;
    for (int i = 0; i < 10; ++i) e[2 + i] = bytes[i];
  }

 private:
  uint8_t* data_;
  bool big_endian_;
};

}  // namespace

void adjust_exif_dimensions(uint8_t* data, uint32_t length, uint32_t new_width, uint32_t new_height) {
  if (length < 12) return;
  bool big_endian;
  uint32_t offset;
  if (data[0] == 0x49 && data[1] == 0x49 && data[2] == 0x2A && data[3] == 0x00 && data[6] == 0 &&
      data[7] == 0) {
    big_endian = false;
    offset = data[4] + 256u * data[5];
  } else if (data[0] == 0x4D && data[1] == 0x4D && data[2] == 0x00 && data[3] == 0x2A && data[4] == 0 &&
             data[5] == 0) {
    big_endian = true;
    offset = 256u * data[6] + data[7];
  } else {
    return;
  }
  const TiffView tiff(data, big_endian);

  if (offset > length - 2) return;
  unsigned entries = tiff.read16(offset);
  if (entries == 0) return;
  uint32_t entry = offset + 2;
  if (entry > length - 12) return;

  // IFD0: find the pointer to the Exif IFD.
  bool found = false;
  for (; entry <= length - 12 && entries > 0; --entries, entry += 12) {
    if (tiff.read16(entry) == tag_exif_ifd_pointer) {
      found = true;
      break;
    }
  }
  if (!found) return;
  const uint32_t high = big_endian ? tiff.read16(entry + 8) : tiff.read16(entry + 10);
  if (high != 0) return;
  offset = big_endian ? tiff.read16(entry + 10) : tiff.read16(entry + 8);
  if (offset > length - 2) return;
  entries = tiff.read16(offset);
  if (entries < 2) return;

  // Every entry walked lies wholly inside the segment, however many the count claims.
  for (entry = offset + 2; entry <= length - 12 && entries > 0; --entries, entry += 12) {
    const unsigned tag = tiff.read16(entry);
    if ((tag == tag_pixel_x_dimension || tag == tag_pixel_y_dimension) && !tiff.is_single_number(entry))
      continue;
    if (tag == tag_pixel_x_dimension) tiff.write_long_entry(entry, new_width);
    if (tag == tag_pixel_y_dimension) tiff.write_long_entry(entry, new_height);
  }
}

void match_kept_exif_to_frame(Decompressor& d, Compressor& c) {
  if (is_exif(d.saved_markers)) c.emit_jfif = false;
  // Wherever the first Exif marker stands: most files put a JFIF APP0 before it.
  if (c.width != d.width || c.height != d.height) {
    for (SavedMarker* m = d.saved_markers; m != nullptr; m = m->next) {
      if (!is_exif(m)) continue;
      adjust_exif_dimensions(m->data + sizeof(exif_identifier), m->data_length - sizeof(exif_identifier),
                             c.width, c.height);
      break;
    }
  }
}

}  // namespace plorvex
