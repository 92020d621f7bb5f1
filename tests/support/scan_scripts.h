#pragma once

// A scan script for -scans that exercises every progressive procedure, as entries to compare
// with the scans of the written file and as the text of the script file.

#include <string>
#include <vector>

namespace plorvex::test {

struct ScriptScan {
  bool dc;        // a DC scan of all components, interleaved
  int component;  // the one component of an AC scan
  int Ss, Se, Ah, Al;
};

// An interleaved DC scan at Al 1; per component two AC bands at Al 2 and their two
// refinements; then the DC refinement.
std::vector<ScriptScan> successive_script(int components);

// The script in the file syntax of -scans.
std::string script_text(const std::vector<ScriptScan>& scans, int components);

}  // namespace plorvex::test
