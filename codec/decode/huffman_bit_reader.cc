#include "codec/decode/huffman_bit_reader.h"

#include "codec/decode/marker_reader.h"
#include "codec/decode/source_manager.h"

namespace plorvex {

namespace {

uint8_t read_byte(Decompressor& d, SourceManager& source) {
  if (source.bytes_left == 0) source.fill(d);
  --source.bytes_left;
  return *source.next_byte++;
}

}  // namespace

void fill_bit_buffer(Decompressor& d, BitReader& r, int n) {
  if (d.pending_marker == 0) {
    SourceManager& source = *d.source;
    while (r.bit_count < refill_target_bits) {
      uint32_t byte = read_byte(d, source);
      if (byte == 0xFF) {
        // Fill bytes 0xFF may precede the stuffed zero or the marker code.
        do {
          byte = read_byte(d, source);
        } while (byte == 0xFF);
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

void restart_bit_reader(Decompressor& d, BitReader& r) {
  d.marker_reader->discarded_bytes += static_cast<uint32_t>(r.bit_count / 8);
  r.bit_count = 0;
  d.marker_reader->read_restart_marker(d);
  if (d.pending_marker == 0) r.out_of_data = false;
}

bool skip_exhausted_mcus(Decompressor& d, BitReader& r, int32_t& restarts_left, uint64_t remaining,
                         uint64_t* restarts) {
  *restarts = 0;
  if (!r.out_of_data || d.pending_marker == 0) return false;
  if (d.restart_interval == 0 || remaining == 0) return true;
  // A resync walks past markers below 0xC0 and takes RST markers, so only other markers are
  // sure to stay pending until the scan ends.
  const int marker = d.pending_marker;
  if (marker < 0xC0 || (marker >= 0xD0 && marker <= 0xD7)) return false;
  ErrorManager& errors = *d.error_manager;
  if (errors.trace_level >= 3) return false;

  // decode_mcu restarts when restarts_left is 0 on entry, then counts it down.
  const uint64_t interval = d.restart_interval;
  const auto first = static_cast<uint64_t>(restarts_left < 0 ? 0 : restarts_left);
  if (first >= remaining) {
    restarts_left -= static_cast<int32_t>(remaining);
    return true;
  }
  const uint64_t count = (remaining - 1 - first) / interval + 1;
  const uint64_t last = first + (count - 1) * interval;
  *restarts = count;

  d.marker_reader->discarded_bytes += static_cast<uint32_t>(r.bit_count / 8);
  r.bit_count = 0;
  MarkerReader& reader = *d.marker_reader;
  // Each boundary warns 121 with the expected number and leaves the marker pending; the
  // warnings are counted, and none is printed at this trace level after the first of 117.
  const uint64_t warnings = uint64_t(errors.num_warnings < 0 ? 0 : errors.num_warnings) + count;
  errors.num_warnings = static_cast<int32_t>(warnings > INT32_MAX ? INT32_MAX : warnings);
  reader.next_restart = static_cast<int32_t>((reader.next_restart + count) % 8);
  errors.message_code = msg_trace_recovery_action;
  errors.message_params.i[0] = marker;
  errors.message_params.i[1] = 3;  // leave the marker pending
  restarts_left = static_cast<int32_t>(interval - (remaining - last));
  return true;
}

}  // namespace plorvex
