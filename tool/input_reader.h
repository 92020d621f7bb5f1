#pragma once

// Reading the whole input file, and the ICC profile file of -icc, into memory.

#include <cstdint>
#include <cstdio>
#include <vector>

#include "tool/settings.h"

namespace plorvex {

inline constexpr size_t input_read_step = 4096;

// Reads the stream to its end in 4096-byte steps. file_name (none for standard input)
// names the input in the read-error message; a read error is reported and reading stops
// with the bytes obtained so far.
std::vector<uint8_t> read_whole_input(const ToolSettings& settings, std::FILE* in, const char* file_name);

// The whole ICC profile file; every failure prints its message and ends the run (status 1).
std::vector<uint8_t> read_icc_file(const ToolSettings& settings, const char* file_name);

}  // namespace plorvex
