#pragma once

// The index of a multi-picture file: the first image's APP2 segment "MPF\0" holds a TIFF
// structure whose MP Entry records give every image's size and offset. Offsets count from
// the byte-order mark of that TIFF header; the first image's own offset is 0. The images
// after the first are stored after its EOI marker.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace plorvex {

inline constexpr size_t mpf_identifier_size = 4;  // "MPF\0", before the TIFF header

struct MpfEntry {
  uint32_t attribute = 0;  // image type and flags
  uint32_t size = 0;       // bytes of the image
  uint32_t offset = 0;     // from the byte-order mark; 0 for the first image
  size_t record = 0;       // offset of the 16-byte MP Entry record in the payload
};

struct MpfIndex {
  std::vector<MpfEntry> entries;  // in the order of the index: the first image first
};

// Whether an APP2 payload starts with the multi-picture identifier.
bool is_mpf_payload(const uint8_t* payload, size_t length);

// The MP Entry records of an APP2 payload, when it is a multi-picture index whose records
// lie wholly inside it; none otherwise.
std::optional<MpfIndex> read_mpf_index(const uint8_t* payload, size_t length);

// Writes a record's size and offset fields, in the byte order of the payload's header.
void write_mpf_entry(uint8_t* payload, size_t length, const MpfEntry& entry, uint32_t size, uint32_t offset);

}  // namespace plorvex
