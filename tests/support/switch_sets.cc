/*
 * Keeps one table of coding switch sets and hands out views into it: the lookup by name returns a
 * reference and the filter returns pointers to its entries, so tests can hold on to them for the
 * whole run. Both the command line and the printed form of a set come from arguments(), which adds
 * the scan script where the set takes one. A separate parser reads the mode list out of the
 * comparison script's text.
 */
#include "support/switch_sets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "support/test_files.h"

namespace plorvex::test {

const std::vector<SwitchSet>& coding_switch_sets() {
  // A function-local static is built on the first call, so a caller that runs during another
  // file's static initialisation still finds it ready. A set that leaves out progressive makes no
  // promise about the frame.
  static const std::vector<SwitchSet> sets = {
      {.name = "default", .switches = {}, .tuned = true, .progressive = true},
      {.name = "fastcrush", .switches = {"-fastcrush"}, .tuned = true, .progressive = true},
      {.name = "best", .switches = {"-best"}, .tuned = true},
      {.name = "best_restart", .switches = {"-best", "-restart", "2"}, .tuned = true, .restart = "2"},
      {.name = "revert", .switches = {"-revert"}, .progressive = false, .standard_tables = true},
      {.name = "revert_optimize", .switches = {"-revert", "-optimize"}, .progressive = false},
      {.name = "revert_optimize_restart",
       .switches = {"-revert", "-optimize", "-restart", "1"},
       .progressive = false,
       .restart = "1"},
      {.name = "revert_fastcrush_progressive",
       .switches = {"-revert", "-fastcrush", "-progressive"},
       .progressive = true},
      {.name = "arithmetic",
       .switches = {"-arithmetic"},
       .tuned = true,
       .progressive = true,
       .arithmetic = true},
      {.name = "arithmetic_fastcrush",
       .switches = {"-arithmetic", "-fastcrush"},
       .tuned = true,
       .progressive = true,
       .arithmetic = true},
      {.name = "revert_arithmetic",
       .switches = {"-revert", "-arithmetic"},
       .progressive = false,
       .arithmetic = true},
      {.name = "revert_arithmetic_restart",
       .switches = {"-revert", "-arithmetic", "-restart", "1"},
       .progressive = false,
       .arithmetic = true,
       .restart = "1"},
      {.name = "arithmetic_scans",
       .switches = {"-arithmetic"},
       .tuned = true,
       .progressive = true,
       .arithmetic = true,
       .script = true},
  };
  return sets;
}

const SwitchSet& coding_switch_set(const std::string& name) {
  for (const SwitchSet& set : coding_switch_sets()) {
    if (set.name == name) return set;
  }
  // This failure is non-fatal and the test goes on, so there must still be a set to return.
  ADD_FAILURE() << "no switch set named " << name;
  return coding_switch_sets().front();
}

bool SwitchSet::has_switch(const std::string& name) const {
  return std::find(switches.begin(), switches.end(), name) != switches.end();
}

std::vector<std::string> SwitchSet::arguments(const std::string& script_file) const {
  std::vector<std::string> result = switches;
  if (script) result.insert(result.end(), {"-scans", script_file});
  return result;
}

void PrintTo(const SwitchSet* set, std::ostream* out) {
  std::string line;
  // The word SCRIPT marks where a script file goes: arithmetic_scans shows as "-arithmetic -scans
  // SCRIPT", the default set as an empty pair of quotes.
  for (const std::string& word : set->arguments("SCRIPT")) line += (line.empty() ? "" : " ") + word;
  *out << '"' << line << '"';
}

std::vector<const SwitchSet*> coding_switch_sets_where(const std::function<bool(const SwitchSet&)>& wanted) {
  std::vector<const SwitchSet*> result;
  for (const SwitchSet& set : coding_switch_sets()) {
    if (wanted(set)) result.push_back(&set);
  }
  return result;
}

std::vector<std::vector<std::string>> compare_script_switch_sets() {
  std::ifstream script(data_path("../../scripts/compare_builds.sh"));
  std::vector<std::vector<std::string>> sets;
  bool inside = false;
  for (std::string line; std::getline(script, line);) {
    // Both the opening and the closing marker must be the whole line; an indented one is not
    // recognised.
    if (line == "modes=(") {
      inside = true;
    } else if (inside && line == ")") {
      break;
    } else if (inside) {
      // One quoted set a line: "-rotate 90 -trim".
      const size_t open = line.find('"'), close = line.rfind('"');
      // Skips lines with no quote or just one. An empty pair of quotes passes and gives a set
      // without switches, the defaults.
      if (open == std::string::npos || close == open) continue;
      std::istringstream words(line.substr(open + 1, close - open - 1));
      std::vector<std::string>& set = sets.emplace_back();
      for (std::string word; words >> word;) set.push_back(word);
    }
  }
  // A script that cannot be opened yields no lines, so that shows up here too.
  EXPECT_GT(sets.size(), 10u) << "no switch sets in scripts/compare_builds.sh";
  return sets;
}

}  // namespace plorvex::test
