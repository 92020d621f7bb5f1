/*
 * Reads and patches the records of a multi-picture index by laying a TiffStructure over the
 * payload behind its identifier. Positions in that structure are 4 lower than positions in the
 * payload: reading adds the 4 when it stores an entry's record, and writing takes it off again.
 * Writing does no checks of its own, so it relies on an entry that was read from a payload with
 * the same layout.
 */
#include "metadata/mpf_index.h"

#include <cstring>

#include "metadata/tiff_structure.h"

namespace plorvex {

namespace {

constexpr uint8_t mpf_identifier[mpf_identifier_size] = {'M', 'P', 'F', 0};
constexpr unsigned tag_number_of_images = 0xB001;
constexpr unsigned tag_mp_entry = 0xB002;
constexpr size_t mp_entry_record_size = 16;
// Within a record: attribute, size, offset (LONGs), then two dependent-image numbers.
constexpr size_t record_size_field = 4;
constexpr size_t record_offset_field = 8;

}  // namespace

bool is_mpf_payload(const uint8_t* payload, size_t length) {
  return length >= mpf_identifier_size + tiff_header_size &&
         std::memcmp(payload, mpf_identifier, sizeof mpf_identifier) == 0;
}

std::optional<MpfIndex> read_mpf_index(const uint8_t* payload, size_t length) {
  if (!is_mpf_payload(payload, length)) return std::nullopt;
  // Read from a copy: the structure reader also writes, which this never does.
  std::vector<uint8_t> tiff_bytes(payload + mpf_identifier_size, payload + length);
  const TiffStructure tiff(tiff_bytes.data(), tiff_bytes.size());
  if (!tiff.valid()) return std::nullopt;
  const uint32_t ifd = tiff.first_ifd();
  const size_t entries = tiff.find(ifd, tag_mp_entry);
  // find returns 0 for a missing tag; no real entry can lie there, since the TIFF header does.
  if (entries == 0 || tiff.read16(entries + 2) != tiff_type_undefined) return std::nullopt;
  const uint32_t bytes = tiff.read32(entries + 4);
  const uint32_t records_at = tiff.read32(entries + 8);
  // For this type the count is a number of bytes: 32 means two records, while 40 is refused as a
  // broken one. The fits test covers every read in the loop below.
  if (bytes == 0 || bytes % mp_entry_record_size != 0 || !tiff.fits(records_at, bytes)) return std::nullopt;
  uint32_t declared = 0;
  // A missing or unreadable image count is accepted. Only a readable one that disagrees is
  // refused, such as 3 beside 32 bytes of records.
  if (tiff.single_number(tiff.find(ifd, tag_number_of_images), &declared) &&
      declared != bytes / mp_entry_record_size) {
    return std::nullopt;
  }
  MpfIndex index;
  for (size_t at = records_at; at < size_t{records_at} + bytes; at += mp_entry_record_size) {
    MpfEntry entry;
    entry.attribute = tiff.read32(at);
    entry.size = tiff.read32(at + record_size_field);
    entry.offset = tiff.read32(at + record_offset_field);
    entry.record = mpf_identifier_size + at;
    index.entries.push_back(entry);
  }
  return index;
}

void write_mpf_entry(uint8_t* payload, size_t length, const MpfEntry& entry, uint32_t size, uint32_t offset) {
  const TiffStructure tiff(payload + mpf_identifier_size, length - mpf_identifier_size);
  const size_t at = entry.record - mpf_identifier_size;
  tiff.write32(at + record_size_field, size);
  tiff.write32(at + record_offset_field, offset);
}

}  // namespace plorvex
