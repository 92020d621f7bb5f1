#pragma once

// A memory limit as the user writes it (-maxmemory, the cluster's --maxmemory, a str
// max_memory in Python): a decimal number in thousands of bytes, or millions with an "m" or
// "M" right after it; the same form as the JPEGMEM environment variable's.

#include <cstdint>
#include <optional>

namespace plorvex {

// What the text must be, for the messages of every caller.
inline constexpr const char* memory_size_form = "a number (thousands of bytes, or millions with M)";

// Bytes (0: no limit); none when no number converts or it is negative, which no limit can
// be. Values too large for the memory manager saturate.
std::optional<uint64_t> parse_memory_size(const char* text);

}  // namespace plorvex
