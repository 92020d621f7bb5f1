#pragma once

// Scan scripts: a text list of the scans of a progressive output file, as a -scans file or
// RewriteOptions::scan_script holds it.

#include <functional>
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
// The same, reading the characters one by one from next_char until it returns EOF.
ScanScriptStatus parse_scan_script(std::function<int()> next_char, std::vector<ScanInfo>& entries);

// What is wrong, in the words of the file messages: "Invalid scan entry format".
const char* scan_script_problem(ScanScriptStatus status);

// Installs the entries as the Compressor's scan script; no entries leave it as it was.
void install_scan_script(Compressor& c, const std::vector<ScanInfo>& entries);

}  // namespace plorvex
