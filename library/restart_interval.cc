/*
 * Reads a restart interval from text and puts it into the compression parameters; a saturated
 * number falls to the range check like other values outside 0 to 65535.
 */
#include "library/restart_interval.h"

#include <cstdlib>

namespace plorvex {

bool scan_number_with_unit(const char* text, long* value, char* unit) {
  char* end = nullptr;
  const long number = std::strtol(text, &end, 10);
  if (end == text) return false;
  *value = number;
  *unit = *end != '\0' ? *end : 'x';
  return true;
}

std::optional<RestartInterval> parse_restart_interval(const char* text) {
  long value = 0;
  char unit = 'x';
  if (!scan_number_with_unit(text, &value, &unit)) return std::nullopt;
  if (value < 0 || value > 65535) return std::nullopt;
  // "8B" gives 8 MCUs; "8" has unit 'x', so it gives 8 rows.
  return RestartInterval{static_cast<uint32_t>(value), unit == 'b' || unit == 'B'};
}

void apply_restart_interval(Compressor& c, const RestartInterval& interval) {
  if (interval.in_mcus) {
    c.params.restart_mcus = interval.count;
    // Clears a row count set earlier, which would otherwise stand beside the MCU count.
    c.params.restart_rows = 0;
  } else {
    c.params.restart_rows = static_cast<int32_t>(interval.count);
  }
}

}  // namespace plorvex
