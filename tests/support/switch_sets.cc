#include "support/switch_sets.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/test_files.h"

namespace plorvex::test {

std::vector<std::vector<std::string>> compare_script_switch_sets() {
  std::ifstream script(data_path("../../scripts/compare_builds.sh"));
  std::vector<std::vector<std::string>> sets;
  bool inside = false;
  for (std::string line; std::getline(script, line);) {
    if (line == "modes=(") {
      inside = true;
    } else if (inside && line == ")") {
      break;
    } else if (inside) {
      // One quoted set a line: "-rotate 90 -trim".
      const size_t open = line.find('"'), close = line.rfind('"');
      if (open == std::string::npos || close == open) continue;
      std::istringstream words(line.substr(open + 1, close - open - 1));
      std::vector<std::string>& set = sets.emplace_back();
      for (std::string word; words >> word;) set.push_back(word);
    }
  }
  EXPECT_GT(sets.size(), 10u) << "no switch sets in scripts/compare_builds.sh";
  return sets;
}

}  // namespace plorvex::test
