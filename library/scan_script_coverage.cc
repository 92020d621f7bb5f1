/*
 * Marks, for each component and coefficient, what the scans bring down to bit 0, then returns the
 * first unmarked run as a band, which describe_incomplete_band turns into message text.
 */
#include "library/scan_script_coverage.h"

namespace plorvex {

std::optional<IncompleteBand> find_incomplete_band(const ScanInfo* script, int scan_count,
                                                   int component_count) {
  bool complete[max_components][coefficients_per_block] = {};
  for (int n = 0; n < scan_count; ++n) {
    const ScanInfo& scan = script[n];
    // A scan with Al above 0 leaves low bits for later: 1-63 at Al 1, refined to Al 0 only for
    // 1-5, still reports 6-63.
    if (scan.Al != 0) continue;
    for (int i = 0; i < scan.component_count; ++i) {
      const int ci = scan.component_indexes[i];
      if (ci < 0 || ci >= max_components) continue;
      for (int k = scan.Ss; k <= scan.Se && k < coefficients_per_block; ++k) {
        if (k >= 0) complete[ci][k] = true;
      }
    }
  }
  // A component that no scan names has an unmarked row and comes back as 0-63.
  for (int ci = 0; ci < component_count && ci < max_components; ++ci) {
    for (int k = 0; k < coefficients_per_block; ++k) {
      if (complete[ci][k]) continue;
      IncompleteBand band{ci, k, k};
      while (band.last + 1 < coefficients_per_block && !complete[ci][band.last + 1]) ++band.last;
      return band;
    }
  }
  return std::nullopt;
}

std::string describe_incomplete_band(const IncompleteBand& band) {
  const std::string coefficients = band.first == band.last ? "coefficient " + std::to_string(band.first)
                                                           : "coefficients " + std::to_string(band.first) +
                                                                 "-" + std::to_string(band.last);
  return "scan script leaves " + coefficients + " of component " + std::to_string(band.component) +
         " incompletely coded";
}

}  // namespace plorvex
