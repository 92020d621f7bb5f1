#include "codec/decode/huffman_scan_state.h"

#include "codec/common/markers.h"
#include "codec/decode/marker_reader.h"

namespace plorvex {

void HuffmanScanState::start(const Decompressor& d) {
  bits = BitReader{};
  for (int32_t& predictor : last_dc) predictor = 0;
  restarts_left = static_cast<int32_t>(d.restart_interval);
  eob_run = 0;
}

void HuffmanScanState::restart(Decompressor& d) {
  d.marker_reader->discarded_bytes += static_cast<uint32_t>(bits.bit_count / 8);
  bits.bit_count = 0;
  d.marker_reader->read_restart_marker(d);
  if (d.pending_marker == 0) bits.out_of_data = false;
  for (int32_t& predictor : last_dc) predictor = 0;
  eob_run = 0;
  restarts_left = static_cast<int32_t>(d.restart_interval);
}

bool HuffmanScanState::skip_exhausted_mcus(Decompressor& d, uint64_t remaining) {
  if (!bits.out_of_data || d.pending_marker == 0) return false;
  if (d.restart_interval == 0 || remaining == 0) return true;
  // A resync walks past markers below 0xC0 and takes RST markers, so only other markers are
  // sure to stay pending until the scan ends.
  const int marker = d.pending_marker;
  if (marker < marker_sof0 || (marker >= marker_rst0 && marker <= marker_rst7)) return false;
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

  d.marker_reader->discarded_bytes += static_cast<uint32_t>(bits.bit_count / 8);
  bits.bit_count = 0;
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
  for (int32_t& predictor : last_dc) predictor = 0;
  eob_run = 0;
  return true;
}

}  // namespace plorvex
