#pragma once

// Whether a scan script codes every coefficient of every component down to its last bit.
// The compression master accepts a progressive script as soon as each component's DC is
// sent, so a script can leave AC bands unsent or unrefined; in a lossless rewrite that is
// lost picture data, and it is refused before anything is written.

#include <optional>
#include <string>

#include "codec/common/records.h"

namespace plorvex {

// Coefficients first..last (zigzag order) of the component at script index component.
struct IncompleteBand {
  int component = 0;
  int first = 0;
  int last = 0;
};

// The first band, by component and then coefficient, that no scan codes with Al 0. The
// script must have passed validate_scan_script, so each coefficient's bits come in order
// and reaching Al 0 means it is complete.
std::optional<IncompleteBand> find_incomplete_band(const ScanInfo* script, int scan_count,
                                                   int component_count);

// "scan script leaves coefficients 1-63 of component 1 incompletely coded"
std::string describe_incomplete_band(const IncompleteBand& band);

}  // namespace plorvex
