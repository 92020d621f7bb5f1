/*
 * Carries metadata through saved_markers, the linked list the decompressor fills while it reads
 * the header. The choice of what is saved comes first, the drop functions then unlink nodes in
 * place, and the copy writes whatever is still linked, in list order. Unlinking therefore has to
 * happen after the header is read and before the copy. The ICC writer stands apart from the list:
 * it cuts the caller's bytes into numbered APP2 chunks and writes them directly.
 */
#include "metadata/marker_copy.h"

#include <algorithm>
#include <cstring>

#include "codec/common/markers.h"
#include "codec/decode/decompressor.h"
#include "codec/decode/marker_reader.h"
#include "codec/encode/compressor.h"
#include "metadata/mpf_index.h"

namespace plorvex {

namespace {

constexpr uint8_t jfif_identifier[5] = {0x4A, 0x46, 0x49, 0x46, 0x00};   // "JFIF\0"
constexpr uint8_t adobe_identifier[5] = {0x41, 0x64, 0x6F, 0x62, 0x65};  // "Adobe"
constexpr uint8_t icc_identifier[12] = {0x49, 0x43, 0x43, 0x5F, 0x50, 0x52,
                                        0x4F, 0x46, 0x49, 0x4C, 0x45, 0x00};  // "ICC_PROFILE\0"

// Taking the array by reference keeps its size, so sizeof gives 5 and not the size of a pointer.
// The length is tested first so that memcmp stays inside a short payload.
bool starts_with(const SavedMarker& m, const uint8_t (&identifier)[5]) {
  return m.data_length >= sizeof(identifier) && std::memcmp(m.data, identifier, sizeof(identifier)) == 0;
}

// The writer emits its own JFIF and Adobe markers; copying the input's would double them.
bool already_written(const SavedMarker& m, const Compressor& c) {
  if (c.emit_jfif && m.code == marker_app0 && starts_with(m, jfif_identifier)) return true;
  if (c.emit_adobe && m.code == marker_app14 && starts_with(m, adobe_identifier)) return true;
  return false;
}

// The two extra bytes are the chunk's number and the chunk count. A match therefore has at least
// 14 bytes, and data[12] can be read without another test.
bool is_icc_chunk(const SavedMarker& m) {
  return m.code == marker_app2 && m.data_length >= sizeof(icc_identifier) + 2 &&
         std::memcmp(m.data, icc_identifier, sizeof(icc_identifier)) == 0;
}

// Bytes 16 to 19 of the profile the kept chunks carry, from the chunk numbered 1.
bool kept_profile_is_gray(const SavedMarker* list) {
  constexpr size_t colour_space_offset = 16;
  constexpr uint8_t gray[4] = {0x47, 0x52, 0x41, 0x59};  // "GRAY"
  for (const SavedMarker* m = list; m != nullptr; m = m->next) {
    // Chunks may be stored out of order, so the number decides which one holds the profile's
    // header. If no chunk has number 1, the result is false.
    if (!is_icc_chunk(*m) || m->data[sizeof(icc_identifier)] != 1) continue;
    // 12 + 2 + 16 = 30, so the chunk needs at least 34 bytes; a shorter first chunk counts as not
    // gray.
    const size_t at = sizeof(icc_identifier) + 2 + colour_space_offset;
    return m->data_length >= at + sizeof(gray) && std::memcmp(m->data + at, gray, sizeof(gray)) == 0;
  }
  return false;
}

}  // namespace

bool is_icc_profile(const uint8_t* bytes, size_t length) {
  constexpr size_t signature_offset = 36;
  constexpr uint8_t signature[4] = {0x61, 0x63, 0x73, 0x70};  // "acsp"
  return bytes != nullptr && length >= icc_header_size &&
         std::memcmp(bytes + signature_offset, signature, sizeof(signature)) == 0;
}

void drop_colour_icc_chunks(Decompressor& d) {
  if (kept_profile_is_gray(d.saved_markers)) return;
  // link is the address of the pointer that leads to the current node, so the head of the list
  // needs no special case. After an unlink it stays where it is, because that pointer now leads to
  // the next node to test.
  SavedMarker** link = &d.saved_markers;
  while (*link != nullptr) {
    if (is_icc_chunk(**link)) {
      *link = (*link)->next;
    } else {
      link = &(*link)->next;
    }
  }
}

void drop_app2_but_mpf_index(Decompressor& d) {
  SavedMarker** link = &d.saved_markers;
  while (*link != nullptr) {
    const SavedMarker& m = **link;
    // A marker saved only in part has lost some of its payload, so it is unlinked even if it
    // starts like an index.
    const bool whole = m.data_length == m.original_length;
    if (m.code == marker_app2 && !(whole && is_mpf_payload(m.data, m.data_length))) {
      *link = m.next;
    } else {
      link = &(*link)->next;
    }
  }
}

void setup_marker_copy(Decompressor& d, CopyOption option) {
  if (option != CopyOption::none) save_markers(d, marker_com);
  if (option == CopyOption::all || option == CopyOption::all_but_icc) {
    // APP2 is kept for CopyOption::all_but_icc too, for its multi-picture index:
    // drop_app2_but_mpf_index unlinks the rest once the header is read.
    for (int m = 0; m < 16; ++m) save_markers(d, marker_app0 + m);
  }
}

void execute_marker_copy(Decompressor& d, Compressor& c) {
  for (const SavedMarker* m = d.saved_markers; m != nullptr; m = m->next) {
    if (already_written(*m, c)) continue;
    write_marker(c, m->code, m->data, m->data_length);
  }
}

void write_icc_profile(Compressor& c, const uint8_t* bytes, uint32_t length) {
  if (bytes == nullptr || length == 0) fatal(c, msg_buffer_size);
  check_state(c, {GlobalState::encoder_writing_coefficients});

  // Rounds up without adding to length first, which could overflow: 65519 bytes make 1 chunk,
  // 65520 make 2.
  const uint32_t chunk_count = length / icc_chunk_data_size + (length % icc_chunk_data_size != 0 ? 1 : 0);
  uint32_t sequence_number = 1;
  while (length > 0) {
    const uint32_t n = std::min(length, icc_chunk_data_size);
    // The same check write_marker makes for any extra marker.
    check_state(c, {GlobalState::encoder_writing_coefficients});
    // A full chunk has 65519 + 14 = 65533 payload bytes. With the two length bytes that is 65535,
    // the most a segment's 16-bit length can state.
    write_marker_header(c, marker_app2, n + sizeof(icc_identifier) + 2);
    for (uint8_t b : icc_identifier) write_marker_byte(c, b);
    write_marker_byte(c, static_cast<int>(sequence_number & 0xFF));
    write_marker_byte(c, static_cast<int>(chunk_count & 0xFF));
    for (uint32_t i = 0; i < n; ++i) write_marker_byte(c, bytes[i]);
    bytes += n;
    length -= n;
    ++sequence_number;
  }
}

}  // namespace plorvex
