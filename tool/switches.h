#pragma once

// Switch parsing: keyword abbreviations, the switch table and its two passes.

#include <cstdint>

#include "codec/encode/compressor.h"
#include "library/restart_interval.h"
#include "tool/settings.h"

namespace plorvex {

// True when arg (upper case folded to lower) is a prefix of keyword of at least min_chars
// characters. The keyword is lower case.
bool keyword_match(const char* arg, const char* keyword, int min_chars);

// Records a transform; a second, different one prints the conflict message and the usage.
void select_transform(ToolSettings& settings, TransformCode transform);

// One pass over the switches (Compressor c receives the compression switches). Returns the
// index of the first argument that is not a switch, or argc. The second pass also builds
// the scan script (standard progression, then the -scans file).
int parse_switches(ToolSettings& settings, Compressor& c, int argc, char** argv, bool second_pass);

}  // namespace plorvex
