#pragma once

// Alternates between reading marker segments and reading the entropy-coded data of the
// current scan; sets up the frame at the first SOS and every scan at its start.

#include "codec/decode/decompressor.h"

namespace plorvex {

class InputController {
 public:
  using Step = InputStatus (*)(Decompressor& d);

  // The current input step: the marker step between scans, the coefficient controller's
  // data step (one iMCU row per call) inside a scan.
  Step consume = nullptr;

  // Back to the start of an image: marker step, inside the headers, no EOI seen.
  void reset(Decompressor& d);
  // Prepares the scan whose SOS has just been read and switches to its data step.
  void start_pass(Decompressor& d);
  // After the last iMCU row of a scan: back to the marker step.
  void finish_pass(Decompressor& d);

  bool multiple_scans = false;  // the file has more than one scan
  bool eoi_seen = false;
  bool in_headers = true;  // no SOS read yet
};

// Created in the permanent pool by create_decompressor.
InputController* create_input_controller(Decompressor& d);

}  // namespace plorvex
