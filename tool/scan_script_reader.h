#pragma once

// -scans: the scan script file.

#include <string>
#include <vector>

#include "codec/encode/compressor.h"
#include "library/scan_script.h"

namespace plorvex {

// Reads and parses the file into entries, and its text into text when given. False after a
// message on standard error.
bool load_scan_script(const char* file_name, std::vector<ScanInfo>& entries, std::string* text = nullptr);

// Reads and parses the file and installs its entries. False after a message on standard
// error; a directory or a file that cannot be read counts as one that cannot be opened.
bool read_scan_script(Compressor& c, const char* file_name);

}  // namespace plorvex
