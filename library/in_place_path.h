#pragma once

// A path of a collection's walk taken apart, as the in-place file of every system opens it:
// the folder the walk began at, the folders below it and the file's name.

#include <cstddef>
#include <string>
#include <vector>

namespace plorvex {

struct InPlacePath {
  std::string tree;                  // opened as named, links and all; "." for none
  std::vector<std::string> folders;  // below tree, in order
  std::string name;                  // empty when the path names no file
};

// tree_length: how many leading bytes of path name the folder the walk began at;
// std::string::npos: the folder part of path. separators: the characters that end a name.
InPlacePath split_in_place_path(const std::string& path, size_t tree_length, const char* separators);

}  // namespace plorvex
