#pragma once

// What a Huffman-coded scan carries from one MCU to the next, shared by the sequential and
// the progressive decoder: the bit reader, the DC predictors, the restart count and the
// end-of-band run, with the restart processing and the skipping of an exhausted scan.

#include <cstdint>

#include "codec/decode/decompressor.h"
#include "codec/decode/huffman_bit_reader.h"

namespace plorvex {

struct HuffmanScanState {
  BitReader bits;  // out_of_data, bit_buffer, bit_count
  int32_t last_dc[max_scan_components] = {};
  int32_t restarts_left = 0;  // MCUs until the next restart marker
  // Progressive AC scans: following blocks of the band with nothing (new) to decode.
  uint32_t eob_run = 0;

  // At each scan start: empty reader, predictors 0, a full restart interval.
  void start(const Decompressor& d);

  // At each MCU start: processes a restart when an interval has ended.
  void restart_if_due(Decompressor& d) {
    if (d.restart_interval != 0 && restarts_left == 0) restart(d);
  }

  // End of a restart interval: drops the buffered bits, consumes the RST marker (or
  // resynchronises), resumes decoding when no marker is left pending, and resets the
  // predictors and the end-of-band run.
  void restart(Decompressor& d);

  // True when the scan's data has ended at a marker that no later restart boundary of the
  // scan can consume, so that each of the `remaining` MCUs would decode nothing. Their
  // restart boundaries are then applied at once: one warning 121 counted for each, the
  // expected restart number advanced, restarts_left updated, and the predictors and the
  // end-of-band run reset when there was one. False when the MCUs must be walked (data left,
  // a marker a resync could pass, or detailed tracing that prints every warning).
  bool skip_exhausted_mcus(Decompressor& d, uint64_t remaining);
};

}  // namespace plorvex
