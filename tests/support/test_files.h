#pragma once

// Helpers for tests: reading files of the test data folder.

#include <cstdint>
#include <string>
#include <vector>

namespace plorvex::test {

// Full path of a file below tests/data.
std::string data_path(const std::string& name);
// The whole file; fails the current test when it cannot be read.
std::vector<uint8_t> read_file(const std::string& path);

}  // namespace plorvex::test
