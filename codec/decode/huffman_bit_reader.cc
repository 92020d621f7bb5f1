/*
 * Moves source bytes into the bit buffer, undoing byte stuffing, and finishes the codes that the
 * 8-bit lookahead could not resolve. A marker met in the data is parked in pending_marker, which
 * stops further reading until it is cleared; from then on shortages are made up with zero bits.
 */
#include "codec/decode/huffman_bit_reader.h"

#include "codec/common/markers.h"
#include "codec/decode/source_manager.h"

namespace plorvex {

void fill_bit_buffer(Decompressor& d, BitReader& r, int n) {
  if (d.pending_marker == 0) {
    SourceManager& source = *d.source;
    while (r.bit_count < refill_target_bits) {
      uint32_t byte = read_source_byte(d, source);
      if (byte == marker_prefix) {
        // Fill bytes 0xFF may precede the stuffed zero or the marker code.
        do {
          byte = read_source_byte(d, source);
        } while (byte == marker_prefix);
        if (byte != 0) {
          d.pending_marker = static_cast<int32_t>(byte);
          break;
        }
        byte = 0xFF;
      }
      r.bit_buffer = (r.bit_buffer << 8) | byte;
      r.bit_count += 8;
    }
  }
  // A call with n = 0 never pads, so decode_symbol can use up the last real bits singly before any
  // zeros are added.
  if (d.pending_marker != 0 && r.bit_count < n) {
    if (!r.out_of_data) {
      warn(d, msg_warn_hit_marker);
      r.out_of_data = true;
    }
    // Zero bits from here until the marker has been dealt with.
    r.bit_buffer <<= refill_target_bits - r.bit_count;
    r.bit_count = refill_target_bits;
  }
}

int decode_long_code(Decompressor& d, BitReader& r, const DerivedTable& t, int32_t code, int length) {
  while (code > t.max_code[length]) {
    code = (code << 1) | get_bit(d, r);
    ++length;
  }
  if (length > max_code_length) {
    warn(d, msg_warn_huff_bad_code);
    return 0;
  }
  return t.source->symbols[(code + t.value_offset[length]) & 0xFF];
}

}  // namespace plorvex
