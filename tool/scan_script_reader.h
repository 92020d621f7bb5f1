#pragma once

// Scan-script files (-scans): a text list of the scans of a progressive output file.

#include "codec/encode/compressor.h"

namespace plorvex {

inline constexpr int max_script_scans = 100;

// Parses the file and installs its entries as the Compressor's scan script (a file without
// entries leaves the script as it was). False after a message on standard error.
bool read_scan_script(Compressor& c, const char* file_name);

}  // namespace plorvex
