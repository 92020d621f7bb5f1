#pragma once

// Parses the marker segments between entropy-coded scans and finds restart markers inside
// them.

#include <cstdint>

#include "codec/decode/decompressor.h"

namespace plorvex {

class MarkerReader;
using MarkerHandler = void (*)(Decompressor& d);

class MarkerReader {
 public:
  void reset(Decompressor& d);
  InputStatus read_markers(Decompressor& d);
  // Consumes the expected RSTn marker at the end of a restart interval, or resynchronises.
  bool read_restart_marker(Decompressor& d);

  bool soi_seen = false;
  bool sof_seen = false;
  int32_t next_restart = 0;      // n of the RSTn expected next
  uint32_t discarded_bytes = 0;  // bytes skipped while looking for a marker
  MarkerHandler com_handler = nullptr;
  MarkerHandler app_handlers[16] = {};
  uint32_t com_limit = 0;
  uint32_t app_limits[16] = {};
  SavedMarker* last_saved = nullptr;  // tail of the decompressor's saved_markers list, when not empty
};

// Creates the marker reader in the permanent pool with its default handlers.
MarkerReader* create_marker_reader(Decompressor& d);

// Keeps every COM (0xFE) or APPn (0xE0..0xEF) segment of the given code whole.
void save_markers(Decompressor& d, int code);

// The marker search: skips to the next marker, counting and reporting discarded bytes,
// and leaves its code in pending_marker.
void find_next_marker(Decompressor& d);

}  // namespace plorvex
