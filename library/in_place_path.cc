/*
 * Splits a path by its text alone, without asking the file system.
 */
#include "library/in_place_path.h"

#include <algorithm>

namespace plorvex {

InPlacePath split_in_place_path(const std::string& path, size_t tree_length, const char* separators) {
  if (tree_length == std::string::npos || tree_length > path.size()) {
    const size_t slash = path.find_last_of(separators);
    // "a/b.jpg" gives the tree "a", "/b.jpg" keeps the root "/", and "b.jpg" gives 0, which
    // becomes ".".
    tree_length = slash == std::string::npos ? 0 : slash == 0 ? 1 : slash;
  }
  InPlacePath split;
  split.tree = tree_length == 0 ? "." : path.substr(0, tree_length);
  std::vector<std::string> parts;
  for (size_t at = tree_length; at <= path.size();) {
    // Without a further separator the end is the path's size; doubled separators give empty parts,
    // which are dropped.
    const size_t end = std::min(path.find_first_of(separators, at), path.size());
    if (end > at) parts.push_back(path.substr(at, end - at));
    at = end + 1;
  }
  if (parts.empty()) return split;
  split.name = parts.back();
  parts.pop_back();
  split.folders = std::move(parts);
  return split;
}

}  // namespace plorvex
