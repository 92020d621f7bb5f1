#pragma once

// Descriptors 0, 1 and 2 closed by the caller (`2>&-`) would be handed to the next files
// the tool opens, and its messages or its output would then land in those files.

namespace plorvex {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed (and on Windows makes
// standard input and output binary). False when that fails, in which case nothing may be
// opened or printed safely. Each system has its own implementation file.
bool open_closed_standard_descriptors();

}  // namespace plorvex
