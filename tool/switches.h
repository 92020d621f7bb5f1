#pragma once

// Switch parsing: keyword abbreviations, the switch table and its two passes.

#include <cstdint>

#include "codec/encode/compressor.h"
#include "tool/settings.h"

namespace plorvex {

// True when arg (upper case folded to lower) is a prefix of keyword of at least min_chars
// characters. The keyword is lower case.
bool keyword_match(const char* arg, const char* keyword, int min_chars);

// Records a transform; a second, different one prints the conflict message and the usage.
void select_transform(ToolSettings& settings, TransformCode transform);

// A signed decimal number and the character right after it, as "%ld%c" reads them; unit is
// 'x' when nothing follows. False when no number converts. Out-of-range values saturate.
bool scan_number_with_unit(const char* text, long* value, char* unit);

// Applies -restart's value to the Compressor; false when the value is not accepted.
bool apply_restart_value(Compressor& c, const char* text);

// One pass over the switches (Compressor c receives the compression switches). Returns the
// index of the first argument that is not a switch, or argc. The second pass also builds
// the scan script (standard progression, then the -scans file).
int parse_switches(ToolSettings& settings, Compressor& c, int argc, char** argv, bool second_pass);

}  // namespace plorvex
