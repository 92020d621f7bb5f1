#include "codec/decode/memory_source.h"

#include "codec/common/markers.h"
#include "codec/decode/decompressor.h"
#include "codec/decode/marker_reader.h"

namespace plorvex {

namespace {

// Served after the end of the buffer: an EOI marker, shared and never written.
constexpr uint8_t inserted_eoi[2] = {marker_prefix, marker_eoi};

// Codes below the first SOF are not markers a resync may stop at.
constexpr int first_valid_marker = marker_sof0;

// Recovery actions after a wrong restart marker.
enum class RecoveryAction {
  take_as_expected = 1,  // discard the marker and treat it as the expected RSTn
  search_further = 2,    // the marker is junk or an old RST: look for the next marker
  leave_pending = 3,     // the marker belongs later in the data: keep it pending
};

RecoveryAction choose_action(int marker, int expected) {
  if (marker < first_valid_marker) return RecoveryAction::search_further;
  if (marker < marker_rst0 || marker > marker_rst7) return RecoveryAction::leave_pending;
  if (marker == marker_rst0 + ((expected + 1) & 7) || marker == marker_rst0 + ((expected + 2) & 7)) {
    return RecoveryAction::leave_pending;
  }
  if (marker == marker_rst0 + ((expected + 7) & 7) || marker == marker_rst0 + ((expected + 6) & 7)) {
    return RecoveryAction::search_further;
  }
  return RecoveryAction::take_as_expected;
}

}  // namespace

void use_memory_source(Decompressor& d, const uint8_t* buffer, size_t size) {
  if (buffer == nullptr || size == 0) fatal(d, msg_input_empty);
  if (d.source == nullptr) {
    d.source = pool_new<MemorySource>(d, pool_permanent);
  } else if (dynamic_cast<MemorySource*>(d.source) == nullptr) {
    // A source of another kind cannot be turned into a memory source.
    fatal(d, msg_buffer_size);
  }
  d.source->next_byte = buffer;
  d.source->bytes_left = size;
}

bool MemorySource::fill(Decompressor& d) {
  warn(d, msg_warn_jpeg_eof);
  next_byte = inserted_eoi;
  bytes_left = sizeof(inserted_eoi);
  return true;
}

void MemorySource::skip(Decompressor& d, long count) {
  if (count <= 0) return;
  size_t remaining = static_cast<size_t>(count);
  while (remaining > bytes_left) {
    remaining -= bytes_left;
    fill(d);
  }
  next_byte += remaining;
  bytes_left -= remaining;
}

bool MemorySource::resync(Decompressor& d, int expected) {
  warn(d, msg_warn_must_resync, {d.pending_marker, expected});
  for (;;) {
    const int marker = d.pending_marker;
    const RecoveryAction action = choose_action(marker, expected);
    trace(d, 4, msg_trace_recovery_action, {marker, static_cast<int32_t>(action)});
    switch (action) {
      case RecoveryAction::take_as_expected:
        d.pending_marker = 0;
        return true;
      case RecoveryAction::search_further:
        find_next_marker(d);
        break;
      case RecoveryAction::leave_pending:
        return true;
    }
  }
}

}  // namespace plorvex
