#pragma once

// Scan scripts (-scans): a text list of the scans of a progressive output file.

#include <string_view>
#include <vector>

#include "codec/encode/compressor.h"

namespace plorvex {

inline constexpr int max_script_scans = 100;

enum class ScanScriptStatus {
  parsed,
  too_many_scans,
  too_many_components,
  bad_entry,
  non_numeric,
};

// Parses the text of a script into entries (none for a text of blanks and comments).
ScanScriptStatus parse_scan_script(std::string_view text, std::vector<ScanInfo>& entries);

// What is wrong, in the words of the file messages: "Invalid scan entry format".
const char* scan_script_problem(ScanScriptStatus status);

// Installs the entries as the Compressor's scan script; no entries leave it as it was.
void install_scan_script(Compressor& c, const std::vector<ScanInfo>& entries);

// Reads and parses the file and installs its entries. False after a message on standard
// error; a directory or a file that cannot be read counts as one that cannot be opened.
bool read_scan_script(Compressor& c, const char* file_name);

}  // namespace plorvex
