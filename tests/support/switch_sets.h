#pragma once

// The coding switch sets the end-to-end tests run the tool with, each with what it promises
// about its output; and the switch sets of scripts/compare_builds.sh, which compares two
// builds' outputs in every mode: tests that show one request gives the same bytes by every
// entry point take them from there, so that they cover what the comparison covers.

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace plorvex::test {

// A set of coding switches and what its output promises when the tool writes its own file
// rather than keeping the input.
struct SwitchSet {
  const char* name = "";  // for test names: "revert_optimize"
  std::vector<std::string> switches;
  // Not -revert: the input is kept when it holds all that was asked and is smaller.
  bool tuned = false;
  std::optional<bool> progressive = std::nullopt;  // the frame written; none: -best's search chooses
  bool arithmetic = false;
  const char* restart = nullptr;  // the -restart value, or null
  bool script = false;            // a -scans file goes with the switches (see arguments())
  bool standard_tables = false;   // coded with the standard tables, which any tuned run beats

  // The tuned defaults' size rule holds: the output is never larger than the input (a
  // restart interval or a scan script may ask for more than the input has).
  bool never_larger() const { return tuned && restart == nullptr && !script; }
  bool has_switch(const std::string& name) const;
  // The switches, with "-scans script_file" when the set takes a scan script.
  std::vector<std::string> arguments(const std::string& script_file) const;
};

// A test parameter shows as the set's switches.
void PrintTo(const SwitchSet* set, std::ostream* out);

// Every set, in this order: the defaults, -fastcrush, -best, -best with restarts, the
// standard defaults and their variants, then arithmetic coding.
const std::vector<SwitchSet>& coding_switch_sets();
// The sets that wanted() picks, in the same order.
std::vector<const SwitchSet*> coding_switch_sets_where(const std::function<bool(const SwitchSet&)>& wanted);
// The set of that name; fails the current test when there is none.
const SwitchSet& coding_switch_set(const std::string& name);

// Each set as its switches and values, in the script's order; the first is the defaults.
std::vector<std::vector<std::string>> compare_script_switch_sets();

}  // namespace plorvex::test
