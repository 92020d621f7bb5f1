#pragma once

// A TIFF structure inside a marker payload (Exif, a multi-picture index): the byte order
// its header names, and IFD entries read and written in that order. Every read is checked
// against the structure's end by the caller through fits().

#include <cstddef>
#include <cstdint>

namespace plorvex {

inline constexpr size_t tiff_header_size = 8;
inline constexpr size_t ifd_entry_size = 12;
inline constexpr unsigned tiff_type_undefined = 7;
inline constexpr unsigned tiff_type_short = 3;
inline constexpr unsigned tiff_type_long = 4;

class TiffStructure {
 public:
  // "II" (little-endian) or "MM" (big-endian), then 42 in that order.
  TiffStructure(uint8_t* data, size_t size) : data_(data), size_(size) {
    big_endian_ = size >= tiff_header_size && data[0] == 'M' && data[1] == 'M';
    valid_ =
        size >= tiff_header_size && (big_endian_ || (data[0] == 'I' && data[1] == 'I')) && read16(2) == 42;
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
    if (ifd < tiff_header_size || !fits(ifd, 2)) return 0;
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
    if (read16(entry + 2) == tiff_type_long)
      write32(entry + 8, value);
    else
      write16(entry + 8, value);
  }
  // A SHORT or LONG entry of count 1, as a number; false otherwise.
  bool single_number(size_t entry, uint32_t* value) const {
    if (entry == 0 || read32(entry + 4) != 1) return false;
    const unsigned type = read16(entry + 2);
    if (type == tiff_type_short)
      *value = read16(entry + 8);
    else if (type == tiff_type_long)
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

}  // namespace plorvex
