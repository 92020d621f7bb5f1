/*
 * Parses a number with an optional unit letter, then stores it in the Compressor as MCUs or as MCU
 * rows.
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

bool apply_restart_value(Compressor& c, const char* text) {
  long value = 0;
  char unit = 'x';
  if (!scan_number_with_unit(text, &value, &unit)) return false;
  // Also rejects values that strtol saturated.
  if (value < 0 || value > 65535) return false;
  // "8B" sets 8 MCUs; any other unit character means rows.
  if (unit == 'b' || unit == 'B') {
    c.restart_mcus = static_cast<uint32_t>(value);
    c.restart_rows = 0;
  } else {
    c.restart_rows = static_cast<int32_t>(value);
  }
  return true;
}

}  // namespace plorvex
