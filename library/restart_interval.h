#pragma once

// The text of a restart interval, as -restart and RewriteOptions::restart take it: "N" MCU
// rows, or "NB" MCUs.

#include "codec/encode/compressor.h"

namespace plorvex {

// A signed decimal number and the character right after it, as "%ld%c" reads them; unit is
// 'x' when nothing follows. False when no number converts. Out-of-range values saturate.
bool scan_number_with_unit(const char* text, long* value, char* unit);

// Applies -restart's value to the Compressor; false when the value is not accepted.
bool apply_restart_value(Compressor& c, const char* text);

}  // namespace plorvex
