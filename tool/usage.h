#pragma once

// The usage text, the version line and the banner of -verbose/-debug.

#include <cstdio>
#include <string>

#include "tool/settings.h"

namespace plorvex {

void write_usage(std::FILE* out, const char* program_name);
// Writes the usage text on standard error (on a terminal, only a pointer to --help) and
// ends the run with status 1.
[[noreturn]] void print_usage(const ToolSettings& settings);
// "<program>: <problem>" on one line, then the usage text; ends the run with status 1.
[[noreturn]] void print_usage_error(const ToolSettings& settings, const std::string& problem);
// --help and -help: the usage text, then the switches beyond it, on standard output; ends the
// run with status 0, or 1 when standard output cannot take it.
[[noreturn]] void print_help(const ToolSettings& settings);

// "plorvex version X.Y.Z (build YYYYMMDD)" and a newline.
void write_version_line(std::FILE* out);
// --version: the version line on standard output, ending the run like print_help.
[[noreturn]] void print_version_to_stdout(const ToolSettings& settings);
// The version line, the copyright notice and the emulated-version label, once per process.
void print_banner_once(ToolSettings& settings);

}  // namespace plorvex
