#pragma once

// The text of a restart interval, as -restart and RewriteOptions::restart take it: "N" MCU
// rows, or "NB" MCUs.

#include <cstdint>
#include <optional>

#include "codec/encode/compressor.h"

namespace plorvex {

// A signed decimal number and the character right after it, as "%ld%c" reads them; unit is
// 'x' when nothing follows. False when no number converts. Out-of-range values saturate.
bool scan_number_with_unit(const char* text, long* value, char* unit);

struct RestartInterval {
  uint32_t count = 0;
  bool in_mcus = false;  // count MCUs ("NB"), else MCU rows
};

// What a restart interval must be, for the messages of every caller.
inline constexpr const char* restart_interval_form = "a number from 0 to 65535 (MCU rows, or MCUs with B)";

// The interval the text gives; none when it is not one.
std::optional<RestartInterval> parse_restart_interval(const char* text);

// Applies the interval to the Compressor, as the last of several would be.
void apply_restart_interval(Compressor& c, const RestartInterval& interval);

}  // namespace plorvex
