/*
 * Path rules with the slash as the only separator; an empty folder and "b" join to "/b".
 */
#include "library/path_separators.h"

namespace plorvex {

bool is_path_separator(char c) { return c == '/'; }

bool backslash_separates() { return false; }

std::string joined_path(const std::string& folder, const std::string& name) {
  return !folder.empty() && folder.back() == '/' ? folder + name : folder + "/" + name;
}

}  // namespace plorvex
