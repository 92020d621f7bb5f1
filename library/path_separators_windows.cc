/*
 * Path rules where a slash and a backslash both separate folders.
 */
#include "library/path_separators.h"

namespace plorvex {

bool is_path_separator(char c) { return c == '/' || c == '\\'; }

bool backslash_separates() { return true; }

std::string joined_path(const std::string& folder, const std::string& name) {
  if (!folder.empty() && is_path_separator(folder.back())) return folder + name;
  // For "a/b\c" the last separator is the backslash, so "d" joins as "a/b\c\d".
  const size_t last = folder.find_last_of("/\\");
  return folder + (last == std::string::npos ? '/' : folder[last]) + name;
}

}  // namespace plorvex
