#pragma once

// The tool's collection mode (-inplace or -dryrun): every file named, or found below the
// folders named with -recursive, rewritten in place by -jobs workers, reported in the order
// given.

#include "tool/settings.h"

namespace plorvex {

// After the switches; file_index is the first file name. Returns the exit status: 1 if any
// file failed, else 2 if any had warnings, else 0.
int run_collection(ToolSettings& settings, int argc, char** argv, int file_index);

}  // namespace plorvex
