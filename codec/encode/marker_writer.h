#pragma once

// Writes every non-entropy-coded byte of the output: SOI, JFIF/Adobe, DQT, DHT, DRI, SOF, SOS,
// EOI and the extra markers.

#include <cstdint>

#include "codec/encode/compressor.h"

namespace plorvex {

class MarkerWriter {
 public:
  void put_file_start(Compressor& c);
  void put_frame_header(Compressor& c);
  void put_scan_header(Compressor& c);
  void put_file_end(Compressor& c);
  void write_marker_header(Compressor& c, int code, uint32_t length);
  void write_marker_byte(Compressor& c, int value);

  uint32_t last_restart_mcus = 0;  // interval announced by the last DRI written
};

MarkerWriter* create_marker_writer(Compressor& c);

// Writes a DRI segment (T.81 B.2.4.4) announcing the interval, in MCUs.
void write_restart_interval(Compressor& c, uint32_t restart_mcus);
inline constexpr uint32_t restart_interval_segment_bytes = 6;  // marker, length, interval

}  // namespace plorvex
