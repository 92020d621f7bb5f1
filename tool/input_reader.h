#pragma once

// Reading the whole input file, and the ICC profile file of -icc, into memory.

#include <cstdint>
#include <cstdio>
#include <vector>

#include "library/input_limit.h"
#include "tool/settings.h"

namespace plorvex {

inline constexpr size_t input_read_step = 4096;

// Reads the stream to its end in 4096-byte steps. file_name (none for standard input)
// names the input in the read-error message; a read error is reported and reading stops
// with the bytes obtained so far. So that an endless input (/dev/zero, a pipe fed forever)
// ends, reading also stops as soon as the data cannot be a JPEG file (it does not begin
// with SOI, which the decompressor then reports exactly as for the whole file), and, when
// memory_limit (the -maxmemory or JPEGMEM limit in bytes, 0 for none) is set, an input
// larger than input_limit_factor (library/input_limit.h) times it ends the run like a
// failed allocation.
std::vector<uint8_t> read_whole_input(const ToolSettings& settings, std::FILE* in, const char* file_name,
                                      uint64_t memory_limit = 0);

// The whole ICC profile file; every failure prints its message and ends the run (status 1).
std::vector<uint8_t> read_icc_file(const ToolSettings& settings, const char* file_name);

}  // namespace plorvex
