#pragma once

// How paths separate folders on this system: a slash everywhere, and on Windows a backslash
// too, which no name there can hold. Each system has its own implementation file
// (path_separators.cc, path_separators_windows.cc).

#include <string>

namespace plorvex {

bool is_path_separator(char c);
// A backslash is a separator, so a name shown to the user keeps it as it is.
bool backslash_separates();
// A folder's path and a name in it, joined with the separator the path already uses last
// (a Windows user's backslashes), else a slash; none is added after one that ends the path.
std::string joined_path(const std::string& folder, const std::string& name);

}  // namespace plorvex
