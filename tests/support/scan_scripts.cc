/*
 * Builds a progressive scan script as a list of entries and turns such a list into script text,
 * one line per scan.
 */
#include "support/scan_scripts.h"

namespace plorvex::test {

std::vector<ScriptScan> successive_script(int components) {
  std::vector<ScriptScan> scans = {{true, 0, 0, 0, 0, 1}};
  for (int c = 0; c < components; ++c) {
    // Each refinement's Ah equals the Al before it, so the order matters: Al goes 2, 1, 0. Three
    // components give 14 scans in all.
    for (const ScriptScan& band : {ScriptScan{false, c, 1, 5, 0, 2}, ScriptScan{false, c, 6, 63, 0, 2},
                                   ScriptScan{false, c, 1, 63, 2, 1}, ScriptScan{false, c, 1, 63, 1, 0}}) {
      scans.push_back(band);
    }
  }
  scans.push_back({true, 0, 0, 0, 1, 0});
  return scans;
}

std::string script_text(const std::vector<ScriptScan>& scans, int components) {
  std::string text;
  for (const ScriptScan& s : scans) {
    if (s.dc) {
      // The first scan for three components becomes "0 1 2: 0 0 0 1;".
      for (int c = 0; c < components; ++c) text += (c > 0 ? " " : "") + std::to_string(c);
    } else {
      text += std::to_string(s.component);
    }
    text += ": " + std::to_string(s.Ss) + " " + std::to_string(s.Se) + " " + std::to_string(s.Ah) + " " +
            std::to_string(s.Al) + ";\n";
  }
  return text;
}

}  // namespace plorvex::test
