#pragma once

// Switch parsing: keyword abbreviations and the switch table, read once into the settings.

#include "tool/settings.h"

namespace plorvex {

// True when arg (upper case folded to lower) is a prefix of keyword of at least min_chars
// characters. The keyword is lower case.
bool keyword_match(const char* arg, const char* keyword, int min_chars);

// Records a transform; a second, different one prints the conflict message and the usage.
void select_transform(ToolSettings& settings, Transform transform);

// Reads the switches into settings (each value checked as it is read). Returns the index of
// the first argument that is not a switch, or argc.
int parse_switches(ToolSettings& settings, int argc, char** argv);

}  // namespace plorvex
