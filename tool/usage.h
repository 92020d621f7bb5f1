#pragma once

// The usage text, the version line and the banner of -verbose/-debug.

#include <cstdio>

#include "tool/settings.h"

namespace plorvex {

void write_usage(std::FILE* out, const char* program_name);
// Writes the usage text on standard error and ends the run with status 1.
[[noreturn]] void print_usage(const ToolSettings& settings);

// "plorvex version X.Y.Z (build YYYYMMDD)" and a newline.
void write_version_line(std::FILE* out);
// The version line, the copyright notice and the emulated-version label, once per process.
void print_banner_once(ToolSettings& settings);

}  // namespace plorvex
