#pragma once

// The switch sets of scripts/compare_builds.sh, which compares two builds' outputs in every
// mode: tests that show one request gives the same bytes by every entry point take them
// from there, so that they cover what the comparison covers.

#include <string>
#include <vector>

namespace plorvex::test {

// Each set as its switches and values, in the script's order; the first is the defaults.
std::vector<std::vector<std::string>> compare_script_switch_sets();

}  // namespace plorvex::test
